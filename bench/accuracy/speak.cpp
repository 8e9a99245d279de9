// Speaks sentences with espeak-ng and writes the audio with a label track
// taken from the synthesiser's own phoneme events, so every vowel in the
// corpus is labelled where it was actually produced.
//
//   orovox_speak VOICE SENTENCES.txt OUT.wav OUT.labels [--speed WPM] [--pitch 0-99] [--range 0-99]
//
// OUT.labels has one line per phoneme: start and end in seconds, and
// espeak-ng's phoneme mnemonic ("_" for pauses). Sentences are separated by
// 0.4 s of silence, labelled "_". Text in [[ ]] is read as phoneme mnemonics.
#include <espeak-ng/speak_lib.h>
#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Event {
  long sample;
  std::string phoneme;
};

std::vector<short> g_audio;
std::vector<Event> g_events;
long g_offset = 0;  // samples of the sentences before the current one

int OnSynth(short* wav, int count, espeak_EVENT* events) {
  if (wav != nullptr && count > 0) g_audio.insert(g_audio.end(), wav, wav + count);
  for (espeak_EVENT* e = events; e->type != espeakEVENT_LIST_TERMINATED; ++e)
    if (e->type == espeakEVENT_PHONEME) g_events.push_back({g_offset + e->sample, e->id.string});
  return 0;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "orovox_speak: %s\n", why.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) Die("usage: orovox_speak VOICE SENTENCES.txt OUT.wav OUT.labels [--speed WPM] [--pitch P] [--range R]");
  const std::string voice = argv[1], sentences = argv[2], wavPath = argv[3], labelPath = argv[4];
  int speed = 175, pitch = -1, range = -1;
  for (int i = 5; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--speed") speed = value;
    else if (flag == "--pitch") pitch = value;
    else if (flag == "--range") range = value;
    else Die("unknown option " + flag);
  }
  const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 200, nullptr,
                                     espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
  if (rate <= 0) Die("espeak-ng did not start");
  espeak_SetSynthCallback(OnSynth);
  if (espeak_SetVoiceByName(voice.c_str()) != EE_OK) Die("unknown voice " + voice);
  espeak_SetParameter(espeakRATE, speed, 0);
  if (pitch >= 0) espeak_SetParameter(espeakPITCH, pitch, 0);
  if (range >= 0) espeak_SetParameter(espeakRANGE, range, 0);

  std::ifstream in(sentences);
  if (!in) Die("cannot read " + sentences);
  const long gap = static_cast<long>(0.4 * rate);
  g_audio.assign(static_cast<size_t>(gap), 0);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    g_offset = static_cast<long>(g_audio.size());
    g_events.push_back({g_offset, "_"});
    espeak_Synth(line.c_str(), line.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakPHONEMES, nullptr, nullptr);
    espeak_Synchronize();
    g_events.push_back({static_cast<long>(g_audio.size()), "_"});
    g_audio.insert(g_audio.end(), static_cast<size_t>(gap), 0);
  }
  const long total = static_cast<long>(g_audio.size());

  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* f = sf_open(wavPath.c_str(), SFM_WRITE, &info);
  if (f == nullptr) Die("cannot write " + wavPath);
  sf_write_short(f, g_audio.data(), total);
  sf_close(f);

  std::FILE* labels = std::fopen(labelPath.c_str(), "w");
  if (labels == nullptr) Die("cannot write " + labelPath);
  std::fprintf(labels, "0.000000\t%.6f\t_\n", static_cast<double>(gap) / rate);
  for (size_t i = 0; i < g_events.size(); ++i) {
    const long start = g_events[i].sample;
    const long end = i + 1 < g_events.size() ? g_events[i + 1].sample : total;
    if (end <= start) continue;
    // espeak-ng's pause mnemonics ("_", "_:", "_!", "_|") all mean silence.
    const std::string p = g_events[i].phoneme.empty() || g_events[i].phoneme[0] == '_' ? "_" : g_events[i].phoneme;
    std::fprintf(labels, "%.6f\t%.6f\t%s\n", static_cast<double>(start) / rate, static_cast<double>(end) / rate, p.c_str());
  }
  std::fclose(labels);
  return 0;
}
