/*
 * Builds the whole HTTP/1.1 request as one string, making the body first because the head states
 * its length.
 */
#include "agent/request_text.hpp"

namespace quarn::agent {

std::string access_body(bool enabled) {
  return enabled ? std::string(R"({"enabled":true})") : std::string(R"({"enabled":false})");
}

std::string request_text(const Descriptor& descriptor, std::optional<bool> access) {
  // Whether the flag is present picks POST or GET; its value only picks the body, so a present
  // false still sends a change.
  const std::string body = access ? access_body(*access) : std::string();
  const char* request_line =
      access ? "POST /v1/access HTTP/1.1\r\n" : "GET /v1/status HTTP/1.1\r\n";

  std::string text = request_line;
  text += "Host: 127.0.0.1:" + std::to_string(descriptor.port) + "\r\n";
  text += "Authorization: Bearer " + descriptor.token + "\r\n";
  text += "Content-Type: application/json\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n";
  text += "\r\n";
  text += body;
  return text;
}

}  // namespace quarn::agent
