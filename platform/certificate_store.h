#pragma once
// Where TLS peers' certificates are checked. On Windows the system's own certificate store is the
// trust (what the person's PC and its administrators trust); on Linux OpenSSL's bundle file of the
// distribution. Every HTTPS client of the program asks this before it connects. No locks, no waits.

namespace velto::platform {

// True where TLS clients must be told to use the system's certificate store (curl:
// CURLSSLOPT_NATIVE_CA); false where the TLS library finds the trusted certificates itself.
bool use_system_certificate_store();

}  // namespace velto::platform
