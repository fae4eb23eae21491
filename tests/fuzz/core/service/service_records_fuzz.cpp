// A success answer of the web service read as the record its call promises (the first byte chooses
// the record): exactly one JSON value of the record's form, or the decoding error, whatever the body.
#include <cstdlib>
#include <vector>

#include "core/service/client.h"
#include "core/service/dictionary_entries.h"
#include "core/service/helpers.h"
#include "core/service/recording_jobs.h"
#include "core/service/records.h"
#include "core/service/send.h"
#include "core/service/transcript_import.h"
#include "core/service/upload.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace svc = velto::core::service;

namespace {

template <class T>
void read_as(const velto::core::net::Response& reply) {
    const auto read = svc::read_json<T>(reply);
    if (!read && read.error().kind != svc::ApiError::Kind::Decode) std::abort();
}

using Reader = void (*)(const velto::core::net::Response&);
constexpr Reader kReaders[] = {
    read_as<svc::Me>,
    read_as<svc::CalendarEvents>,
    read_as<svc::MeetingNudges>,
    read_as<svc::UiState>,
    read_as<svc::ConsentState>,
    read_as<svc::AccountPreferences>,
    read_as<svc::Preferences>,
    read_as<svc::RecordingJobs>,
    read_as<svc::PartsPlan>,
    read_as<svc::Held>,
    read_as<svc::DeviceList>,
    read_as<svc::ProcessState>,
    read_as<svc::UploadSession>,
    read_as<svc::UploadCompletion>,
    read_as<svc::ProfileAnswer>,
    read_as<svc::DictionaryPage>,
    read_as<svc::PlanUsage>,
    read_as<svc::Imported>,
    read_as<svc::EmailCodeDelivery>,
    read_as<std::vector<svc::RecentNote>>,
    read_as<nlohmann::ordered_json>,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    velto::core::net::Response reply;
    reply.status = 200;
    reply.body.assign(velto::fuzz::text_of(data + 1, size - 1));
    kReaders[data[0] % std::size(kReaders)](reply);
    return 0;
}
