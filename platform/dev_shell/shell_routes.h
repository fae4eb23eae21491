#pragma once
// The dev shell's route table: every route its server answers, each with the one gate it passes,
// checked (with the shell's host check) before any route's handler runs. A request that names no
// route of the table is answered 404 at the gate, so a route the server has but the table lacks is
// answered by nobody: a new route is entered here, with an address the tests walk it at.
//
// - Control: the shell's control token (the person's: X-Velto-Token, or ?token= in the address the
//   shell prints for a browser), from no page of another origin: the shell's page and every control
//   of the simulated desktop, its devices, the tray and the windows.
// - Page: the token of the pages the shell serves (X-Velto-Token or ?token=): a page's calls, its
//   events and what it shows.
// - PageFile: the pages' token, also from the page cookie the shell sets for the window's path (a page
//   loads its own files by addresses that cannot carry it).
// Pure data and a lookup; no locks (the table never changes).
#include <span>
#include <string_view>

namespace velto::platform::dev_shell {

enum class ShellGate { Control, Page, PageFile };

struct ShellRoute {
    std::string_view method;   // "GET", "POST", "OPTIONS" (a HEAD is a GET's)
    std::string_view pattern;  // the whole path, as a regular expression
    ShellGate gate;
    std::string_view walked;  // an address of the route the tests walk it at
};

std::span<const ShellRoute> shell_routes();
// The route of the table the request names (first match), or none.
const ShellRoute* shell_route_of(std::string_view method, std::string_view path);

}  // namespace velto::platform::dev_shell
