#pragma once
// Writing local control descriptors for tests, and a Quarn folder that QUARN_HOME points at.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/scoped_env.hpp"
#include "support/temp_folder.hpp"

namespace quarn::test {

inline constexpr std::string_view test_token =
    "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr std::string_view test_node_id = "node-under-test";

// The JSON text of a descriptor (escapes done by nlohmann).
[[nodiscard]] std::string descriptor_json(std::uint16_t port, std::string_view token = test_token,
                                          std::string_view node_id = test_node_id);

// Replaces the file at `path` with exactly `bytes`.
void write_file(const std::filesystem::path& path, std::string_view bytes);

// A temporary Quarn folder, with QUARN_HOME pointing at it while the object lives.
class AgentHome {
 public:
  AgentHome();
  [[nodiscard]] const std::filesystem::path& folder() const { return folder_.path(); }
  [[nodiscard]] std::filesystem::path descriptor_path() const;

  // Publishes a well-formed descriptor for an agent on `port`.
  void publish(std::uint16_t port, std::string_view node_id = test_node_id,
               std::string_view token = test_token) const;
  // Publishes exactly these bytes as the descriptor.
  void publish_raw(std::string_view bytes) const;
  void remove_descriptor() const;

 private:
  TempFolder folder_;
  ScopedEnv quarn_home_;
};

}  // namespace quarn::test
