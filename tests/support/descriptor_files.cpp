/*
 * Builds descriptor texts and puts them on disk. Both publish and publish_raw end in write_file at
 * the same path, so a later call replaces the earlier descriptor.
 */
#include "support/descriptor_files.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace quarn::test {

std::string descriptor_json(std::uint16_t port, std::string_view token, std::string_view node_id) {
  // The ordered type keeps the keys as inserted; nlohmann's default one would sort them.
  nlohmann::ordered_json descriptor;
  descriptor["version"] = 1;
  descriptor["port"] = port;
  descriptor["token"] = std::string(token);
  descriptor["nodeId"] = std::string(node_id);
  return descriptor.dump();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check below also catches an error that shows up only then,
  // as well as a failed open or write.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The variable takes its value from folder_, which therefore has to be declared before
// quarn_home_.
AgentHome::AgentHome() : quarn_home_("QUARN_HOME", folder_.path().string()) {}

std::filesystem::path AgentHome::descriptor_path() const { return folder() / "local-control.json"; }

void AgentHome::publish(std::uint16_t port, std::string_view node_id,
                        std::string_view token) const {
  write_file(descriptor_path(), descriptor_json(port, token, node_id));
}

void AgentHome::publish_raw(std::string_view bytes) const { write_file(descriptor_path(), bytes); }

void AgentHome::remove_descriptor() const {
  // With an error code the call does not throw, so a test may remove a descriptor it never
  // published.
  std::error_code ignored;
  std::filesystem::remove(descriptor_path(), ignored);
}

}  // namespace quarn::test
