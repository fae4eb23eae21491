/*
 * Answers one interface command, matched by name, through the responder it is given. The return
 * value tells the caller only whether the name was known: a refused call has had its error sent
 * and still gives true.
 */
#include "app/invoke.h"

#include <fmt/format.h>

#include "app/crash/crash.h"
#include "app/neighbours.h"

namespace velto::app {

bool invoke_handler(platform::App&, platform::InvokeRequest request, platform::Responder reply) {
    if (request.command == "answer_crash_report") {
        // The crash question is put by the home window only.
        if (request.window != kHomeWindow)
            return reply(std::unexpected(fmt::format("answer_crash_report not allowed on window {}", request.window))),
                   true;
        // Arguments that are no object count as having no "send", so find runs on objects only.
        // The value must be a real boolean: the string "true" or the number 1 is refused.
        auto send = request.args.is_object() ? request.args.find("send") : request.args.end();
        if (send == request.args.end() || !send->is_boolean())
            return reply(std::unexpected(
                       std::string("invalid args `send` for command `answer_crash_report`: command answer_crash_report "
                                   "missing required key send or it is not a boolean"))),
                   true;
        crash::answer_crash_report(send->get<bool>());
        reply(nullptr);
        return true;
    }
    return false;
}

}  // namespace velto::app
