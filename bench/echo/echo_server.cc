// echo_server: the reference server of the load benchmark. The host's own
// telnet front (host/net) on one Boost.Asio io_context, as the real server
// runs it, answering every line with the line itself and a prompt, and
// doing nothing else: what a line costs the server apart from the host and
// the module.
//
//   echo_server --port <port> [--max-connections <n>]
//
// A client is greeted with "Echo\r> "; each line typed comes back as
// "<line>\r> " (a carriage return goes out as CR LF). Runs until SIGINT or
// SIGTERM.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/net/telnet_server.h"

namespace {

struct Arguments {
  int port = 0;
  int max_connections = 4096;
};

bool parse(int argc, char** argv, Arguments& out) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const int value = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--port") == 0) {
      out.port = value;
    } else if (std::strcmp(argv[i], "--max-connections") == 0) {
      out.max_connections = value;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && out.port > 0 && out.port < 65536 &&
         out.max_connections > 0;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments arguments;
  if (!parse(argc, argv, arguments)) {
    std::fprintf(stderr,
                 "usage: echo_server --port <port> [--max-connections <n>]\n");
    return 2;
  }
  boost::asio::io_context io;
  quillmere::net::ServerOptions options;
  options.port = static_cast<uint16_t>(arguments.port);
  options.max_connections = arguments.max_connections;
  options.max_per_address = arguments.max_connections;
  options.idle_timeout = std::chrono::seconds(0);
  quillmere::net::ServerHandlers handlers;
  handlers.on_open =
      [](const std::shared_ptr<quillmere::fronts::Connection>& c) {
        c->send("Echo\r> ");
      };
  handlers.on_line = [](quillmere::fronts::Connection& c, std::string line) {
    line += "\r> ";
    c.send(line);
  };
  handlers.on_close = [](quillmere::fronts::Connection&) {};
  handlers.on_notice = [](std::string_view notice) {
    std::fprintf(stderr, "echo_server: %.*s\n", static_cast<int>(notice.size()),
                 notice.data());
  };
  quillmere::net::TelnetServer server(io, options, handlers);
  if (auto error = server.start()) {
    std::fprintf(stderr, "echo_server: cannot listen on port %d: %s\n",
                 arguments.port, error.message().c_str());
    return 1;
  }
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait(
      [&io](const boost::system::error_code&, int) { io.stop(); });
  io.run();
  return 0;
}
