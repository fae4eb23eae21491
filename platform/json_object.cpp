#include "platform/json_object.h"

#include <unordered_map>
#include <vector>

#include "platform/json_limits.h"

namespace velto::platform {
namespace {

using ojson = nlohmann::ordered_json;

// Builds the DOM from parser events; containers are only appended to while they are the innermost
// open one, so the pointers on the stack stay valid.
class Builder {
public:
    explicit Builder(ojson& root) : root_(root) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(ojson::number_integer_t v) { return put(v); }
    bool number_unsigned(ojson::number_unsigned_t v) { return put(v); }
    bool number_float(ojson::number_float_t v, const std::string&) { return put(v); }
    bool string(std::string& v) { return put(std::move(v)); }
    bool binary(ojson::binary_t&) { return false; }
    bool start_object(std::size_t) { return open(ojson::object()); }
    bool start_array(std::size_t) { return open(ojson::array()); }
    bool key(std::string& k) {
        auto& frame = stack_.back();
        const auto [seen, is_new] = frame.keys.try_emplace(k, frame.value->size());
        slot_ = is_new ? kNew : seen->second;
        key_ = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    static constexpr std::size_t kNew = static_cast<std::size_t>(-1);
    struct Frame {
        ojson* value;
        std::unordered_map<std::string, std::size_t> keys;  // name -> place among the members
    };

    ojson* place(ojson v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        ojson& parent = *stack_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        auto& members = parent.get_ref<ojson::object_t&>();
        if (slot_ != kNew) {
            ojson& slot = (members.begin() + static_cast<std::ptrdiff_t>(slot_))->second;
            slot = std::move(v);
            return &slot;
        }
        append_member(parent, std::move(key_), std::move(v));
        return &members.back().second;
    }
    bool put(ojson v) {
        place(std::move(v));
        return true;
    }
    bool open(ojson v) {
        // Nothing nests deeper than the one limit: copying, comparing and writing a value recurse.
        if (stack_.size() >= kJsonDepthLimit) return false;
        stack_.push_back({place(std::move(v)), {}});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    ojson& root_;
    std::vector<Frame> stack_;
    std::string key_;
    std::size_t slot_ = kNew;
};

}  // namespace

void append_member(nlohmann::ordered_json& object, std::string key, nlohmann::ordered_json value) {
    // The ordered object is a vector of pairs underneath; its own insertion searches every member first.
    auto& members = object.get_ref<ojson::object_t&>();
    static_cast<ojson::object_t::Container&>(members).emplace_back(std::move(key), std::move(value));
}

nlohmann::ordered_json parse_json(std::string_view text) {
    ojson root;
    Builder builder(root);
    try {
        if (!ojson::sax_parse(text, &builder, nlohmann::detail::input_format_t::json, true))
            return ojson(ojson::value_t::discarded);
    } catch (const std::exception&) {
        return ojson(ojson::value_t::discarded);
    }
    return root;
}

}  // namespace velto::platform
