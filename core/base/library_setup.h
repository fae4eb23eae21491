#pragma once
// What velto tells the libraries it links before anything else uses them, so that none reads a file
// or loads a library from a folder the person does not control:
// - OpenSSL reads no configuration file: neither the one OPENSSL_CONF names nor the one in its
//   compiled-in folder, either of which may name an engine or a provider module to load. Its start
//   happens once per process; the first one decides, so this call comes before cpp-httplib's and
//   curl's.
// - ICU takes its data only from the data linked into the program, never from files in a folder
//   (ICU_DATA, ICU_TIMEZONE_FILES_DIR, the current folder).
// The program's entry calls it while the program loads (app/main.cpp); it is safe to call again.
namespace velto::core::base {

void keep_libraries_to_their_own_data();

}  // namespace velto::core::base
