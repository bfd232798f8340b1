// The session script of the load reference: against echo_server, every
// step is one line answered by the echoed line and the prompt "> ".
#ifndef QUILLMERE_BENCH_LOAD_ECHO_SCRIPT_H_
#define QUILLMERE_BENCH_LOAD_ECHO_SCRIPT_H_

#include "bench/load/load_run.h"

namespace quillmere::bench {

class EchoScript final : public SessionScript {
 public:
  boost::asio::awaitable<bool> prepare(Exchange& exchange) override;
  boost::asio::awaitable<bool> act(Exchange& exchange) override;
};

}  // namespace quillmere::bench

#endif  // QUILLMERE_BENCH_LOAD_ECHO_SCRIPT_H_
