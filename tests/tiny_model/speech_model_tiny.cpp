// The application's model source with the digest of the tiny generated model compiled in: this
// object takes the place of the application's own in the test build of velto that ships that model.
#include "tiny_model_sha256.h"
// The whole definition, compiled again with this digest.
#include "app/speech_model/speech_model.cpp"  // NOLINT(bugprone-suspicious-include)
