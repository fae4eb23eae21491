#pragma once
// The error of the signed updates (screens pack and speech model): a kind and a text. The display
// text is the kind's prefix followed by the text.
#include <string>
#include <string_view>

namespace velto::core::update {

struct UpdateError {
    enum class Kind { Feed, Network, Signature, NotAccepted, Disk };

    Kind kind;
    std::string text;

    // "update feed: ", "network: ", "signature: ", "not accepted: " or "disk: ".
    static std::string_view prefix(Kind kind);
    std::string display() const;

    static UpdateError feed(std::string text) { return {Kind::Feed, std::move(text)}; }
    static UpdateError network(std::string text) { return {Kind::Network, std::move(text)}; }
    static UpdateError signature(std::string text) { return {Kind::Signature, std::move(text)}; }
    static UpdateError not_accepted(std::string text) { return {Kind::NotAccepted, std::move(text)}; }
    static UpdateError disk(std::string text) { return {Kind::Disk, std::move(text)}; }

    friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

}  // namespace velto::core::update
