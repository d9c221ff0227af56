#pragma once
// Building blocks for the answers of a misbehaving agent: raw bytes, and how the fake agent
// delivers them (kept open, reset, delayed, dripped).

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/descriptor_files.hpp"
#include "support/fake_agent.hpp"

namespace quarn::faults {

// The compact status record of a well-behaved agent naming `node_id`.
[[nodiscard]] std::string record_body(std::string_view node_id = test::test_node_id);

// A status line, the usual JSON headers (with a Content-Length for `body`), a blank line, body.
[[nodiscard]] std::string answer(std::string_view status_line, std::string_view body);
[[nodiscard]] std::string ok_answer(std::string_view body = record_body());

// A 200 answer of exactly `size` bytes: the record followed by white space.
[[nodiscard]] std::string ok_answer_of_size(std::size_t size);

// Sends `bytes`, then holds the connection open until the client leaves.
[[nodiscard]] test::FakeAnswer kept_open(std::string bytes);
// Sends `bytes`, then aborts the connection (the client sees a reset).
[[nodiscard]] test::FakeAnswer reset_after(std::string bytes);
// Never reads the request: once all of it has arrived, aborts the connection with the request
// still unread.
[[nodiscard]] test::FakeAnswer reset_on_arrival();
// Sends `bytes` only after `delay`, then closes.
[[nodiscard]] test::FakeAnswer delayed(std::string bytes, std::chrono::milliseconds delay);
// Sends `bytes` in `chunks` nearly equal parts with `gap` between them, then closes.
[[nodiscard]] test::FakeAnswer dripped(std::string bytes, std::size_t chunks,
                                       std::chrono::milliseconds gap);

}  // namespace quarn::faults
