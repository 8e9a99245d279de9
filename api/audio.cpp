// Audio input: files and memory through libsndfile, raw PCM streams.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <istream>
#include <optional>

#include <sndfile.h>

#include "api/internal.h"
#include "orovox/orovox.h"

namespace Orovox {
namespace {

// Beyond these a file is damaged or not meant for analysis.
constexpr int kMaxChannels = 64;
constexpr int kMinRate = 1000, kMaxRate = 768000;
constexpr sf_count_t kMaxFrames = sf_count_t{1} << 31;  // more than 12 hours at 48 kHz
constexpr sf_count_t kMaxSamples = sf_count_t{1} << 30;  // frames x channels, 4 GiB of floats

// Where libsndfile reads from: bytes in memory, or a regular file read in
// place, so that a recording is never held twice (as bytes and as samples).
struct Source {
  const unsigned char* data = nullptr;
  int fd = -1;
  sf_count_t size = 0;
  sf_count_t position = 0;
};

sf_count_t Length(void* user) { return static_cast<Source*>(user)->size; }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  Source& s = *static_cast<Source*>(user);
  sf_count_t base = whence == SEEK_CUR ? s.position : whence == SEEK_END ? s.size : 0;
  const sf_count_t to = base + offset;
  if (to < 0 || to > s.size) return -1;
  s.position = to;
  return s.position;
}

sf_count_t Read(void* out, sf_count_t count, void* user) {
  Source& s = *static_cast<Source*>(user);
  const sf_count_t left = s.size - s.position;
  if (count > left) count = left;
  if (count <= 0) return 0;
  if (s.fd < 0) {
    std::memcpy(out, s.data + s.position, static_cast<size_t>(count));
    s.position += count;
    return count;
  }
  sf_count_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(s.fd, static_cast<char*>(out) + done, static_cast<size_t>(count - done),
                              static_cast<off_t>(s.position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // shrunk or unreadable: libsndfile sees a short file
    done += n;
  }
  s.position += done;
  return done;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* user) { return static_cast<Source*>(user)->position; }

struct Opened {
  SNDFILE* file = nullptr;
  SF_INFO info{};
  ~Opened() {
    if (file != nullptr) sf_close(file);
  }
};

// Opens `source` and checks what the header claims; libsndfile reads only
// what it needs to recognise the format.
void Open(Source& source, Opened& opened) {
  if (source.size == 0) throw Error("the file is empty");
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  std::memset(&opened.info, 0, sizeof opened.info);
  opened.file = sf_open_virtual(&io, SFM_READ, &opened.info, &source);
  if (opened.file == nullptr)
    throw Error(std::string("not an audio file libsndfile can read (") + sf_strerror(nullptr) + ")");
}

// The checks and the block-by-block decoding that every way in shares.
// Integer formats come back scaled to [-1, 1]; float formats as stored.
// Decoded a block at a time: the header's frame count is only a claim, and
// a damaged file must not make us allocate for it before a sample arrives.
class Decoder {
 public:
  explicit Decoder(Source& source) {
    Open(source, opened_);
    const SF_INFO& info = opened_.info;
    if (info.channels < 1 || info.channels > kMaxChannels)
      throw Error("unsupported channel count " + std::to_string(info.channels));
    if (info.samplerate < kMinRate || info.samplerate > kMaxRate)
      throw Error("unsupported sample rate " + std::to_string(info.samplerate) + " Hz");
    if (info.frames <= 0) throw Error("the recording is empty (no samples)");
    if (info.frames > kMaxFrames || info.frames * info.channels > kMaxSamples)
      throw Error("the recording is too long (" + std::to_string(info.frames) + " frames)");
    channels_ = static_cast<size_t>(info.channels);
    left_ = info.frames;
    interleaved_.resize(static_cast<size_t>(kBlockFrames) * channels_);
  }

  int32_t rate() const { return opened_.info.samplerate; }
  sf_count_t claimed() const { return opened_.info.frames; }
  int64_t done() const { return done_; }

  // Up to `count` mono samples; fewer only at the end.
  size_t read(float* out, size_t count) {
    size_t n = 0;
    while (n < count && left_ > 0) {
      const sf_count_t want = std::min<sf_count_t>({left_, kBlockFrames, static_cast<sf_count_t>(count - n)});
      const sf_count_t got = sf_readf_float(opened_.file, interleaved_.data(), want);
      if (got <= 0) {
        left_ = 0;
        break;
      }
      for (size_t f = 0; f < static_cast<size_t>(got); ++f) {
        float sum = 0.0f;
        for (size_t c = 0; c < channels_; ++c) sum += interleaved_[f * channels_ + c];
        const float mono = channels_ == 1 ? sum : sum / static_cast<float>(channels_);
        if (!std::isfinite(mono))
          throw Error("sample " + std::to_string(done_ + static_cast<int64_t>(f)) +
                      " is not a finite number; the file is damaged");
        out[n + f] = mono;
      }
      n += static_cast<size_t>(got);
      done_ += got;
      left_ -= got;
    }
    if (done_ == 0 && count > 0) throw Error("the recording is empty (no samples could be decoded)");
    return n;
  }

 private:
  static constexpr sf_count_t kBlockFrames = 4096;
  Opened opened_;
  size_t channels_ = 1;
  sf_count_t left_ = 0;
  int64_t done_ = 0;
  std::vector<float> interleaved_;
};

Audio Decode(Source& source) {
  Decoder decoder(source);
  Audio audio;
  audio.rate = decoder.rate();
  // A claim no larger than the input's byte count is cheap to believe, and
  // spares the doubling of a growing vector on long recordings.
  if (decoder.claimed() <= source.size) audio.samples.reserve(static_cast<size_t>(decoder.claimed()));
  constexpr size_t kPiece = 4096;
  for (size_t got = kPiece; got == kPiece;) {
    const size_t at = audio.samples.size();
    audio.samples.resize(at + kPiece);
    got = decoder.read(audio.samples.data() + at, kPiece);
    audio.samples.resize(at + got);
  }
  audio.samples.shrink_to_fit();
  return audio;
}

Audio DecodeMemory(const void* data, size_t size) {
  Source source;
  source.data = static_cast<const unsigned char*>(data);
  source.size = static_cast<sf_count_t>(size);
  return Decode(source);
}

// A stream is read in full before decoding (libsndfile needs to seek), but
// only a bounded prefix before its format is known: /dev/zero or a stream of
// text is refused after this much, not when memory runs out.
constexpr size_t kSniffBytes = size_t{1} << 20;
constexpr size_t kMaxStreamBytes = size_t{1} << 30;

// `read(buffer, size)` gives up to `size` bytes, 0 at the end.
std::string ReadStreamBytes(const std::function<size_t(char*, size_t)>& read) {
  std::string bytes;
  auto fill = [&](size_t upTo) {
    while (bytes.size() < upTo) {
      const size_t before = bytes.size();
      bytes.resize(std::min(upTo, std::max(before + 65536, before * 2)));
      const size_t got = read(bytes.data() + before, bytes.size() - before);
      bytes.resize(before + got);
      if (got == 0) return false;
    }
    return true;
  };
  if (fill(kSniffBytes)) {
    // More is coming: the prefix must already look like audio.
    Source prefix;
    prefix.data = reinterpret_cast<const unsigned char*>(bytes.data());
    prefix.size = static_cast<sf_count_t>(bytes.size());
    Opened opened;
    Open(prefix, opened);
    if (fill(kMaxStreamBytes + 1))
      throw Error("more than " + std::to_string(kMaxStreamBytes >> 30) +
                  " GiB arrived; save the recording to a file and give its name");
  }
  return bytes;
}

Audio DecodeStream(const std::function<size_t(char*, size_t)>& read) {
  const std::string bytes = ReadStreamBytes(read);
  return DecodeMemory(bytes.data(), bytes.size());
}

// A descriptor's reads for ReadStreamBytes.
std::function<size_t(char*, size_t)> DescriptorReads(int fd) {
  return [fd](char* buffer, size_t size) -> size_t {
    for (;;) {
      const ssize_t n = ::read(fd, buffer, size);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) throw Error(std::string("cannot read: ") + std::strerror(errno));
    }
  };
}

std::function<size_t(char*, size_t)> StreamReads(std::istream& in) {
  return [&in](char* buffer, size_t size) -> size_t {
    in.read(buffer, static_cast<std::streamsize>(size));
    if (in.bad()) throw Error("cannot read");
    return static_cast<size_t>(in.gcount());
  };
}

// A path opened for reading: a regular file's descriptor, refused for a folder.
struct InputFile {
  int fd = -1;
  bool regular = false;
  sf_count_t size = 0;
  explicit InputFile(const std::string& path) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("cannot open '" + path + "': " + std::strerror(errno));
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      const int error = errno;
      ::close(fd);
      throw Error("cannot read '" + path + "': " + std::strerror(error));
    }
    if (S_ISDIR(st.st_mode)) {
      ::close(fd);
      throw Error("cannot read '" + path + "': it is a folder");
    }
    regular = S_ISREG(st.st_mode);
    size = static_cast<sf_count_t>(st.st_size);
  }
  ~InputFile() { ::close(fd); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
};

}  // namespace

Audio DecodeAudio(const void* data, size_t size) {
  if (data == nullptr && size != 0) throw Error("audio: null data");
  try {
    return DecodeMemory(data, size);
  } catch (const Error& e) {
    throw Error(std::string("audio: ") + e.what());
  }
}

Audio ReadAudioFile(const std::string& path) {
  InputFile file(path);
  try {
    if (file.regular) {
      Source source;
      source.fd = file.fd;
      source.size = file.size;
      return Decode(source);
    }
    return DecodeStream(DescriptorReads(file.fd));
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
}

Audio ReadAudioStream(std::istream& in, const std::string& name) {
  try {
    return DecodeStream(StreamReads(in));
  } catch (const Error& e) {
    throw Error(name + ": " + e.what());
  }
}

struct AudioReader::Impl {
  std::string name;
  std::optional<InputFile> file;
  std::string bytes;  // a stream's, read whole
  Source source;
  std::optional<Decoder> decoder;

  // Errors name the recording, as ReadAudioFile's do.
  template <class F>
  auto named(F&& f) -> decltype(f()) {
    try {
      return f();
    } catch (const Error& e) {
      throw Error(name + ": " + e.what());
    }
  }
  void decodeBytes() {
    source.data = reinterpret_cast<const unsigned char*>(bytes.data());
    source.size = static_cast<sf_count_t>(bytes.size());
    decoder.emplace(source);
  }
};

AudioReader::AudioReader(const std::string& path) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.name = path;
  s.file.emplace(path);
  s.named([&] {
    if (s.file->regular) {
      s.source.fd = s.file->fd;
      s.source.size = s.file->size;
      s.decoder.emplace(s.source);
    } else {
      s.bytes = ReadStreamBytes(DescriptorReads(s.file->fd));
      s.decodeBytes();
    }
  });
}

AudioReader::AudioReader(std::istream& in, const std::string& name) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.name = name;
  s.named([&] {
    s.bytes = ReadStreamBytes(StreamReads(in));
    s.decodeBytes();
  });
}

AudioReader::~AudioReader() = default;

int32_t AudioReader::rate() const { return impl_->decoder->rate(); }
int64_t AudioReader::claimedSamples() const { return impl_->decoder->claimed(); }
int64_t AudioReader::samplesRead() const { return impl_->decoder->done(); }

size_t AudioReader::read(float* out, size_t count) {
  return impl_->named([&] { return impl_->decoder->read(out, count); });
}

PcmFormat PcmFormatFromName(const std::string& name) {
  if (name == "s16le") return PcmFormat::S16LE;
  if (name == "f32le") return PcmFormat::F32LE;
  throw Error("unknown PCM format '" + name + "' (s16le or f32le)");
}

PcmDecoder::PcmDecoder(PcmFormat format, int32_t channels) : format_(format), channels_(channels) {
  if (format != PcmFormat::S16LE && format != PcmFormat::F32LE) throw Error("unknown PCM format");
  if (channels < 1 || channels > kMaxChannels)
    throw Error("channel count must be 1 to " + std::to_string(kMaxChannels) + " (got " + std::to_string(channels) +
                ")");
  frameBytes_ = static_cast<size_t>(channels) * (format == PcmFormat::S16LE ? 2 : 4);
}

void PcmDecoder::decode(const void* data, size_t size, std::vector<float>& out) {
  if (size == 0) return;
  if (data == nullptr) throw Error("PCM: null data");
  const unsigned char* p = static_cast<const unsigned char*>(data);
  auto sample = [&](const unsigned char* b) -> float {
    if (format_ == PcmFormat::S16LE) {
      const int16_t v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
      return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    const uint32_t u = uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
  };
  const size_t width = format_ == PcmFormat::S16LE ? 2 : 4;
  auto frame = [&](const unsigned char* f) {
    float sum = 0.0f;
    for (int32_t c = 0; c < channels_; ++c) sum += sample(f + static_cast<size_t>(c) * width);
    out.push_back(channels_ == 1 ? sum : sum / static_cast<float>(channels_));
  };
  // Finish the frame left over from the previous chunk first.
  if (pendingSize_ > 0) {
    const size_t need = frameBytes_ - pendingSize_;
    const size_t take = size < need ? size : need;
    std::memcpy(pending_ + pendingSize_, p, take);
    pendingSize_ += take;
    p += take;
    size -= take;
    if (pendingSize_ < frameBytes_) return;
    frame(pending_);
    pendingSize_ = 0;
  }
  for (; size >= frameBytes_; p += frameBytes_, size -= frameBytes_) frame(p);
  std::memcpy(pending_, p, size);
  pendingSize_ = size;
}

}  // namespace Orovox
