#include "app/commands/velto_record_bodies.h"

#include "app/velto_connect/recording.h"
#include "app/velto_import/take_control.h"

namespace velto::app::commands {
namespace {

Answer record_answer(const std::expected<void, std::string>& done) {
    if (!done) return std::unexpected(done.error());
    return nullptr;
}

}  // namespace

Answer velto_record_pause_body(Args& a) {
    if (!a.ok()) return read_failure(a);
    velto_connect::flow::install_recording();
    return record_answer(velto_import::velto_record_pause(a.app(), a.window_label()));
}

Answer velto_record_resume_body(Args& a) {
    if (!a.ok()) return read_failure(a);
    velto_connect::flow::install_recording();
    return record_answer(velto_import::velto_record_resume(a.app(), a.window_label()));
}

Answer velto_record_end_body(Args& a) {
    if (!a.ok()) return read_failure(a);
    velto_connect::flow::install_recording();
    return record_answer(velto_import::velto_record_end(a.app(), a.window_label()));
}

}  // namespace velto::app::commands
