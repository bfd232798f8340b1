// The live tool's side of the control socket (the server's side is
// host/net/control_socket.h): one request line out, one answer line back.
#ifndef QUILLMERE_HOST_CONTROL_CONTROL_CLIENT_H_
#define QUILLMERE_HOST_CONTROL_CONTROL_CLIENT_H_

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::control {

// Connects to `path`, sends `request` and a line end, and returns the
// answer line. Nothing when no server listens there (no socket file, or
// nobody accepts); `error` then says why. A server that accepts but does
// not answer within `timeout` gives nothing too, with the reason.
std::optional<std::string> call_control_socket(
    const std::filesystem::path& path, std::string_view request,
    std::chrono::milliseconds timeout, std::string& error);

}  // namespace quillmere::control

#endif  // QUILLMERE_HOST_CONTROL_CONTROL_CLIENT_H_
