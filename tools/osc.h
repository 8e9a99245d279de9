// A stream's values to live receivers over OSC on UDP: avatar apps in the
// VMC protocol, and any other receiver as /orovox/frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace Orovox::Tool {

// Where to send: an IPv4 address or a host name that resolves to one, and
// a UDP port.
struct OscDestination {
  std::string host, port;  // as given
  std::string address;     // the host resolved, dotted
};

// Parses HOST:PORT (or HOST alone when `defaultPort` is not 0) for `option`
// and resolves the host once, so that sending never waits for a lookup.
// Throws Error naming the option, what is wrong and what to give.
OscDestination ParseOscDestination(const std::string& option, const std::string& text, uint16_t defaultPort = 0);

// One UDP destination. A failed send is reported on `err` the first time
// only; the stream goes on, and finish() says how many sends failed.
class OscSender {
 public:
  OscSender(std::string option, const OscDestination& destination, std::ostream& err);
  ~OscSender();
  OscSender(const OscSender&) = delete;
  OscSender& operator=(const OscSender&) = delete;

  // VMC: one /VMC/Ext/Blend/Val (name, value) per shape, then one
  // /VMC/Ext/Blend/Apply, each its own message.
  void SendVmc(const std::vector<std::string>& names, const float* values);
  // /orovox/frame: time, volume, then every value, all floats.
  void SendFrame(double time, float volume, const float* values, size_t count);
  // Says on `err` how many of the messages could not be sent, if any.
  void Finish();

 private:
  void Send(const char* path, void* message);

  std::string option_, shown_;
  void* address_;  // lo_address
  std::ostream& err_;
  uint64_t sent_ = 0, failed_ = 0;
};

}  // namespace Orovox::Tool
