// A front: one listener that accepts callers of one kind (telnet, SSH, a
// web terminal) and hands their connections to the ConnectionHub it was
// made with. The board's server starts and stops its fronts through this.
#ifndef QUILLMERE_HOST_FRONTS_FRONT_H_
#define QUILLMERE_HOST_FRONTS_FRONT_H_

#include <boost/system/error_code.hpp>
#include <cstdint>
#include <string_view>

namespace quillmere::fronts {

class Front {
 public:
  virtual ~Front() = default;
  // "telnet", "ssh": for the log and start-up errors.
  virtual std::string_view name() const = 0;
  // Binds, listens and starts accepting; the failure (an address that is
  // not an IP address, a port in use) otherwise, with nothing accepted.
  [[nodiscard]] virtual boost::system::error_code start() = 0;
  // The port listened on (the one chosen when 0 was asked for); 0 when not
  // listening.
  virtual uint16_t port() const = 0;
  // Stops accepting callers; open connections go on.
  virtual void stop_accepting() = 0;
};

}  // namespace quillmere::fronts

#endif  // QUILLMERE_HOST_FRONTS_FRONT_H_
