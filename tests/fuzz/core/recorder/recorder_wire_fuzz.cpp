// One notification of the recorder, framed into messages, and every reader of a message: the
// listing's file entries, numbers, download sizes and the record state. A message has a word and
// no field holds "&"; an entry that reads has a folder and a name that may stand in a command (the
// listing then takes only plain names), and an entry that may not is never askable.
#include <cstdlib>

#include "core/base/utf8.h"
#include "core/recorder/wire.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace rec = velto::core::recorder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = velto::fuzz::text_of(data, size);
    (void)rec::wire::parse_message(text);
    (void)rec::wire::read_unsigned(text);
    // The link hands over only valid UTF-8.
    if (!velto::core::base::is_valid_utf8(text)) return 0;
    for (const auto& message : rec::link::split_answers(text)) {
        if (message.word().empty()) std::abort();
        for (const auto& field : message.fields)
            if (field.find('&') != std::string::npos) std::abort();
        if (const auto entry = rec::wire::parse_file_entry(message)) {
            if (!rec::wire::is_command_safe_name(entry->dir) || !rec::wire::is_command_safe_name(entry->name))
                std::abort();
            if (rec::wire::file_entry_fault(message)) std::abort();
        }
        if (const auto entry = rec::wire::parse_unaskable_entry(message); entry && entry->askable) std::abort();
        (void)rec::wire::reply_number(message, message.word());
        (void)rec::wire::read_size_answer(message);
        (void)rec::wire::is_record_event(message);
        (void)rec::recording_state::take_name(message);
        (void)rec::recording_state::started_take_name(message);
        (void)rec::recording_state::from_control_reply(message);
        (void)rec::recording_state::from_message(message);
    }
    return 0;
}
