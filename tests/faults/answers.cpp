/*
 * Assembles HTTP answers as plain strings and pairs them with a way of delivery. The text builders
 * stack, the record inside the header frame inside a fixed 200 status line, while the delivery
 * builders take finished bytes and set only the FakeAnswer fields that differ from a raw answer.
 */
#include "answers.hpp"

#include <nlohmann/json.hpp>

namespace quarn::faults {

using test::FakeAnswer;

std::string record_body(std::string_view node_id) {
  return nlohmann::json{{"nodeId", std::string(node_id)},
                        {"phase", "paused"},
                        {"enabled", false},
                        {"enrolled", true},
                        {"activeOperations", 0}}
      .dump();
}

std::string answer(std::string_view status_line, std::string_view body) {
  std::string text(status_line);
  text += "\r\nContent-Type: application/json\r\nContent-Length: ";
  text += std::to_string(body.size());
  text += "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

std::string ok_answer(std::string_view body) { return answer("HTTP/1.1 200 OK", body); }

std::string ok_answer_of_size(std::size_t size) {
  std::string text = ok_answer();
  // Content-Length was computed before this, so it still counts the record alone. A size below
  // that of ok_answer() would cut the record short.
  text.resize(size, ' ');  // JSON white space after the record
  return text;
}

FakeAnswer kept_open(std::string bytes) {
  FakeAnswer answer = FakeAnswer::raw(std::move(bytes));
  answer.then = FakeAnswer::Then::keep_open;
  return answer;
}

FakeAnswer reset_after(std::string bytes) {
  FakeAnswer answer = FakeAnswer::raw(std::move(bytes));
  // Tested on the stored bytes, because the parameter has been moved from.
  answer.silent = answer.bytes.empty();
  answer.then = FakeAnswer::Then::reset;
  return answer;
}

FakeAnswer reset_on_arrival() {
  FakeAnswer answer;
  answer.read_request = false;
  answer.silent = true;
  // Once the whole request waits in the agent's receive queue, closing it unread aborts the
  // connection; the client is then reading, not still sending.
  answer.await_unread_request = true;
  answer.then = FakeAnswer::Then::reset;
  return answer;
}

FakeAnswer delayed(std::string bytes, std::chrono::milliseconds delay) {
  FakeAnswer answer = FakeAnswer::raw(std::move(bytes));
  answer.delay = delay;
  return answer;
}

FakeAnswer dripped(std::string bytes, std::size_t chunks, std::chrono::milliseconds gap) {
  FakeAnswer answer = FakeAnswer::raw(std::move(bytes));
  // Rounds up, so 10 bytes in 4 chunks gives 3 and parts of 3, 3, 3 and 1; chunks must not be
  // zero.
  answer.drip_chunk = (answer.bytes.size() + chunks - 1) / chunks;
  answer.drip_interval = gap;
  return answer;
}

}  // namespace quarn::faults
