#pragma once
// JSON written by the model, read with a bound on its nesting: a document nested deeper than maxJsonNesting is
// refused while it is parsed, so that nothing later (copies, dumps) recurses through it on a worker's stack.
#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

namespace orvanta::agent {

constexpr int maxJsonNesting = 64;

struct JsonTooDeep : std::runtime_error {
    JsonTooDeep() : std::runtime_error("JSON is nested more than 64 levels deep") {}
};

// Like J::parse (throws on text that is not JSON), and throws JsonTooDeep beyond maxJsonNesting levels.
template <class J> J parseBoundedJson(const std::string& text) {
    return J::parse(text, [](int depth, typename J::parse_event_t event, J&) {
        if (depth >= maxJsonNesting &&
            (event == J::parse_event_t::object_start || event == J::parse_event_t::array_start))
            throw JsonTooDeep();
        return true;
    });
}

} // namespace orvanta::agent
