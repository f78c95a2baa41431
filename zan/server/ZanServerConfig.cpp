#include "zan/server/ZanServerConfig.h"

#include <arpa/inet.h>

#include <cstring>

namespace {

constexpr const char* kPasswordKey = "ZAN_SERVER_PASSWORD";

bool ReadNumber(std::FILE* f, const char* key, int& value) {
  char line[256];
  if (!zan_config_find_key(f, key, line)) return false;
  return std::sscanf(line, "%*s %i", &value) == 1;
}

// The first token after the key on its line, or "".
std::string ReadToken(std::FILE* f, const char* key) {
  char line[256];
  if (!zan_config_find_key(f, key, line)) return {};
  char* p = std::strstr(line, key) + std::strlen(key);
  char* save = nullptr;
  const char* token = strtok_r(p, " \t\r\n", &save);
  return token ? token : "";
}

}  // namespace

bool zan_config_find_key(std::FILE* file, const char* key, char line[256]) {
  line[0] = 0;
  if (file == nullptr) return false;
  std::rewind(file);
  while (std::fgets(line, 256, file)) {
    char* hash = std::strchr(line, '#');
    if (hash) *hash = 0;
    if (std::strstr(line, key)) {
      if (hash && std::strcmp(key, kPasswordKey) != 0) *hash = '#';
      return true;
    }
  }
  line[0] = 0;
  return false;
}

void zan_config_read_password(std::FILE* file, uint32_t key[4], std::string& text) {
  for (int i = 0; i < 4; ++i) key[i] = 0;
  text.clear();
  if (file == nullptr) return;
  const std::string token = ReadToken(file, kPasswordKey);
  if (token.empty()) {
    text = ZAN_DEFAULT_SERVER_PASSWORD;
    return;
  }
  text = token.substr(0, 63);
  zan_server_key_from_password(text, key);
}

uint32_t zan_config_read_trace_option(std::FILE* file) {
  int value = 0;
  if (!ReadNumber(file, "ZAN_PKT_TRACE_OPTION", value)) return 0;
  return value >= 1 && value <= 3 ? static_cast<uint32_t>(value) : 0;
}

zan_server_config zan_read_server_config(const std::string& path) {
  zan_server_config config;
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) {
    zan_server_key_from_password(config.password, config.password_key);
    return config;
  }
  zan_config_read_password(f, config.password_key, config.password);
  if (config.password.empty()) config.password = ZAN_DEFAULT_SERVER_PASSWORD;
  if (config.password_key[0] == 0 && config.password_key[1] == 0 && config.password_key[2] == 0)
    zan_server_key_from_password(config.password, config.password_key);
  int value = 0;
  if (ReadNumber(f, "ZAN_USB_MAX_DEVICES", value)) {
    const uint32_t n = static_cast<uint32_t>(value);
    config.device_slots = n == 0 ? 1 : n > 16 ? 16 : n;
  }
  const std::string host = ReadToken(f, "ZAN_HDL_SIM_HOST_ADDR");
  if (!host.empty() && host.size() < 64) {
    zan_set_text(config.sim.host, host);
    config.has_sim = true;
  }
  if (ReadNumber(f, "ZAN_HDL_SIM_HOST_PORT", value)) {
    const uint32_t port = static_cast<uint32_t>(value);
    config.sim.port = port > 0xFFFF ? 0xFFFF : port;
  }
  config.trace_option = zan_config_read_trace_option(f);
  const std::string listen = ReadToken(f, "ZAN_SERVER_LISTEN_ADDR");
  if (!listen.empty()) config.listen_address = listen;
  if (ReadNumber(f, "ZAN_SERVER_PACKET_TIMEOUT_MS", value) && value > 0)
    config.packet_timeout_ms = static_cast<uint32_t>(value);
  if (ReadNumber(f, "ZAN_SERVER_BROKER_TIMEOUT_MS", value) && value > 0)
    config.broker_timeout_ms = static_cast<uint32_t>(value);
  std::fclose(f);
  return config;
}
