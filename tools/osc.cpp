// OSC over UDP through liblo.
#include "osc.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <ostream>

#include <lo/lo.h>

#include "command.h"

namespace Orovox::Tool {

OscDestination ParseOscDestination(const std::string& option, const std::string& text, uint16_t defaultPort) {
  // The form and example in messages follow whether a port may be left out.
  const std::string form = defaultPort ? "HOST[:PORT]" : "HOST:PORT";
  const std::string example = defaultPort ? "127.0.0.1:" + std::to_string(defaultPort) : "127.0.0.1:9000";
  // The last colon splits, so "host:9000" gives host "host" and port "9000"; a host holding
  // another colon is refused below.
  const size_t colon = text.rfind(':');
  OscDestination d;
  d.host = colon == std::string::npos ? text : text.substr(0, colon);
  d.port = colon == std::string::npos ? (defaultPort ? std::to_string(defaultPort) : "") : text.substr(colon + 1);
  // IPv6 forms (a colon or '[' in the host) and a missing port without a default are refused.
  if (d.host.empty() || d.host.find(':') != std::string::npos || d.host.front() == '[' ||
      (colon == std::string::npos && !defaultPort))
    throw UsageError(option + ": '" + text + "' is not " + form + " (an IPv4 address or host name, e.g. " + example + ")");
  // At most five digits keeps stoul from overflowing; "70000" passes this and fails the range
  // check, and "0" fails it too.
  const bool digits = !d.port.empty() && d.port.size() <= 5 && d.port.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoul(d.port) < 1 || std::stoul(d.port) > 65535)
    throw UsageError(option + ": '" + text + "' needs a UDP port from 1 to 65535 after the colon, e.g. " + example);
  addrinfo hints{};
  hints.ai_family = AF_INET;  // what liblo sends over here
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Resolved once here, so sends later never wait on a name lookup.
  const int status = ::getaddrinfo(d.host.c_str(), d.port.c_str(), &hints, &found);
  if (status != 0 || found == nullptr)
    throw UsageError(option + ": cannot find an IPv4 address for '" + d.host + "' (" + ::gai_strerror(status) +
                "); give an address such as 127.0.0.1");
  // Only the first IPv4 result is used, turned back into dotted text for liblo.
  char dotted[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, dotted, sizeof dotted);
  ::freeaddrinfo(found);
  d.address = dotted;
  return d;
}

OscSender::OscSender(std::string option, const OscDestination& destination, std::ostream& err)
    : option_(std::move(option)),
      shown_(destination.host + ":" + destination.port),
      address_(lo_address_new_with_proto(LO_UDP, destination.address.c_str(), destination.port.c_str())),
      err_(err) {
  // liblo returns null when it cannot make the address.
  if (address_ == nullptr) throw UsageError(option_ + ": cannot send to " + shown_);
}

OscSender::~OscSender() { lo_address_free(static_cast<lo_address>(address_)); }

// Send owns the message: it is freed after the attempt, whether the send succeeded or not.
void OscSender::Send(const char* path, void* message) {
  const lo_address a = static_cast<lo_address>(address_);
  const int status = lo_send_message(a, path, static_cast<lo_message>(message));
  lo_message_free(static_cast<lo_message>(message));
  // sent_ counts attempts, so Finish can report failures out of the total.
  ++sent_;
  if (status >= 0) return;
  // Receivers come and go while a stream runs; one message says so, a
  // flood would bury the lines.
  if (failed_++ == 0) {
    const char* why = lo_address_errstr(a);
    err_ << "orovox: " << option_ << " " << shown_ << ": cannot send (" << (why ? why : "unknown error")
         << "); the stream goes on, and later failures are counted, not shown" << std::endl;
  }
}

// values must hold names.size() floats, one per name, in the same order.
void OscSender::SendVmc(const std::vector<std::string>& names, const float* values) {
  for (size_t i = 0; i < names.size(); ++i) {
    lo_message m = lo_message_new();
    lo_message_add_string(m, names[i].c_str());
    lo_message_add_float(m, values[i]);
    Send("/VMC/Ext/Blend/Val", m);
  }
  // Apply carries no arguments and follows all the values.
  Send("/VMC/Ext/Blend/Apply", lo_message_new());
}

void OscSender::SendFrame(double time, float volume, const float* values, size_t count) {
  lo_message m = lo_message_new();
  // The time is narrowed to float, as every argument of /orovox/frame is a float.
  lo_message_add_float(m, static_cast<float>(time));
  lo_message_add_float(m, volume);
  for (size_t i = 0; i < count; ++i) lo_message_add_float(m, values[i]);
  Send("/orovox/frame", m);
}

void OscSender::Finish() {
  if (failed_ > 0)
    err_ << "orovox: " << option_ << " " << shown_ << ": " << failed_ << " of " << sent_
         << " messages could not be sent" << std::endl;
}

}  // namespace Orovox::Tool
