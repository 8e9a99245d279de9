/* The C API as a C program sees it: the real-time path on recorded vowels,
 * calibration and profile files, and every status with its message.
 *
 *   c_api_test                  everything
 *   c_api_test --no-library     (run by the test itself) with no library to load
 */
#define _POSIX_C_SOURCE 200809L
#include <math.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "orovox/orovox_c.h"

static int failures = 0;

#define CHECK(cond)                                                  \
  do {                                                               \
    if (!(cond)) {                                                   \
      fprintf(stderr, "%s:%d: CHECK(%s) failed\n", __FILE__, __LINE__, #cond); \
      ++failures;                                                    \
    }                                                                \
  } while (0)

/* The status, and that the message names the cause (`needle`); a success
 * must leave the message empty. */
static void expect(orovox_status got, orovox_status want, const char* needle, int line) {
  const char* message = orovox_last_error();
  if (got != want) {
    fprintf(stderr, "line %d: got %s, expected %s (%s)\n", line, orovox_status_name(got), orovox_status_name(want),
            message);
    ++failures;
  } else if (want == OROVOX_OK ? message[0] != '\0' : strstr(message, needle) == NULL) {
    fprintf(stderr, "line %d: %s: the message '%s' lacks '%s'\n", line, orovox_status_name(got), message, needle);
    ++failures;
  }
}
#define EXPECT(call, status, needle) expect((call), (status), (needle), __LINE__)
#define OK(call) expect((call), OROVOX_OK, "", __LINE__)

/* 16-bit PCM mono WAV, as the fixtures are; the chunks are walked so that
 * any extra chunk before the data is skipped. */
static float* read_wav(const char* path, size_t* count, int32_t* rate) {
  FILE* f = fopen(path, "rb");
  unsigned char head[12], chunk[8], fmt[16];
  float* samples = NULL;
  if (f == NULL || fread(head, 1, 12, f) != 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) {
    fprintf(stderr, "%s: not a WAV file\n", path);
    exit(1);
  }
  while (fread(chunk, 1, 8, f) == 8) {
    const uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (uint32_t)chunk[7] << 24;
    if (memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || fread(fmt, 1, 16, f) != 16) break;
      *rate = (int32_t)(fmt[4] | fmt[5] << 8 | fmt[6] << 16 | (uint32_t)fmt[7] << 24);
      if (fmt[0] != 1 || fmt[2] != 1 || fmt[14] != 16) break;
      fseek(f, (long)(size - 16 + (size & 1)), SEEK_CUR);
    } else if (memcmp(chunk, "data", 4) == 0) {
      size_t i;
      *count = size / 2;
      samples = malloc(*count * sizeof(float));
      for (i = 0; i < *count; ++i) {
        unsigned char b[2];
        if (fread(b, 1, 2, f) != 2) break;
        samples[i] = (float)(int16_t)(b[0] | b[1] << 8) / 32768.0f;
      }
      fclose(f);
      return samples;
    } else {
      fseek(f, (long)(size + (size & 1)), SEEK_CUR);
    }
  }
  fprintf(stderr, "%s: not 16-bit PCM mono\n", path);
  exit(1);
}

static const char* const kVowels[] = {"A", "I", "U", "E", "O"};

/* The real-time path over one held vowel, in 10 ms callbacks read at
 * 60 frames per second: the phoneme most often named, and every frame's
 * record checked on the way. */
static int dominant_phoneme(const orovox_profile* profile, const char* path) {
  orovox_profile_info info;
  orovox_analyzer* analyzer;
  size_t count, done, i, votes[16] = {0}, best = 0;
  int32_t rate;
  float weights[16], mfcc[64];
  float* samples = read_wav(path, &count, &rate);
  orovox_frame frame = {weights, 16, mfcc, 64, 0, 0, 0.0f, 0};
  OK(orovox_profile_info_get(profile, &info));
  OK(orovox_analyzer_new(profile, rate, NULL, &analyzer));
  for (done = 0; done + (size_t)rate / 100 <= count; done += (size_t)rate / 100) {
    OK(orovox_analyzer_push(analyzer, samples + done, (size_t)rate / 100));
    if (done % ((size_t)rate / 100 * 5) != 0) continue; /* 20 frames a second are plenty */
    OK(orovox_analyzer_analyze(analyzer, &frame));
    CHECK(frame.phoneme_count == info.phoneme_count && frame.mfcc_count == info.mfcc_count);
    if (frame.main_phoneme >= 0) {
      float sum = 0.0f;
      size_t top = 0;
      for (i = 0; i < frame.phoneme_count; ++i) {
        sum += weights[i];
        if (weights[i] > weights[top]) top = i;
      }
      CHECK(fabsf(sum - 1.0f) < 1e-3f);
      CHECK(frame.main_phoneme == (int32_t)top && frame.volume >= 0.01f);
      ++votes[frame.main_phoneme];
    }
    for (i = 0; i < frame.mfcc_count; ++i) CHECK(isfinite(mfcc[i]));
  }
  for (i = 1; i < info.phoneme_count; ++i)
    if (votes[i] > votes[best]) best = i;
  CHECK(votes[best] > 0);
  orovox_analyzer_free(analyzer);
  free(samples);
  return (int)best;
}

static char* profile_json(const orovox_profile* profile) {
  size_t length = 0;
  char* text;
  EXPECT(orovox_profile_to_json(profile, NULL, 0, &length), OROVOX_ERROR_BUFFER_TOO_SMALL, "call again");
  text = malloc(length + 1);
  OK(orovox_profile_to_json(profile, text, length + 1, &length));
  CHECK(strlen(text) == length && text[0] == '{');
  return text;
}

static void test_version(void) {
  CHECK(orovox_version() == OROVOX_VERSION_NUMBER);
  CHECK(strcmp(orovox_version_string(), OROVOX_VERSION_STRING) == 0);
  CHECK(strcmp(OROVOX_VERSION_STRING, OROVOX_PROJECT_VERSION) == 0);
}

/* The built-in profile names each vowel of two voices it never heard, so
 * the weights and indices reach C in the profile's order. */
static void test_realtime(const char* data) {
  orovox_profile* profile;
  orovox_profile_info info;
  char name[OROVOX_MAX_NAME_BYTES], path[4096];
  const char* const voices[] = {"john", "f4"};
  size_t i, v, length;
  OK(orovox_profile_default(&profile));
  OK(orovox_profile_info_get(profile, &info));
  CHECK(info.phoneme_count == 5 && info.analysis_rate == 16000);
  for (i = 0; i < 5; ++i) {
    OK(orovox_profile_name(profile, i, name, sizeof name, &length));
    CHECK(strcmp(name, kVowels[i]) == 0 && length == strlen(name));
  }
  for (v = 0; v < 2; ++v)
    for (i = 0; i < 5; ++i) {
      int got;
      snprintf(path, sizeof path, "%s/voices/%s_%s.wav", data, voices[v], kVowels[i]);
      got = dominant_phoneme(profile, path);
      if (got != (int)i) fprintf(stderr, "%s: heard as %s\n", path, kVowels[got]);
      CHECK(got == (int)i);
    }
  orovox_profile_free(profile);
}

/* Block lengths follow the rate, reset silences the ring, and a speaker
 * saved from one analyzer carries over to another. */
static void test_analyzer_state(const char* data) {
  static const struct { int32_t rate; size_t block; } blocks[] = {{16000, 1024}, {44100, 2822}, {48000, 3072}};
  orovox_profile* profile;
  orovox_analyzer *a, *b;
  orovox_analyzer_options options = orovox_analyzer_options_default();
  char path[4096], speaker[4096], copy[4096];
  float weights[5], *samples;
  orovox_frame frame = {weights, 5, NULL, 0, 0, 0, 0.0f, 0};
  size_t i, length, count;
  int32_t rate;
  OK(orovox_profile_default(&profile));
  CHECK(options.frame_length == 0 && options.adapt == 1 && fabsf(options.silence_volume - 0.01f) < 1e-9f);
  for (i = 0; i < sizeof blocks / sizeof blocks[0]; ++i) {
    OK(orovox_analyzer_new(profile, blocks[i].rate, &options, &a));
    OK(orovox_analyzer_block_length(a, &length));
    CHECK(length == blocks[i].block);
    orovox_analyzer_free(a);
  }
  snprintf(path, sizeof path, "%s/vowel_A.wav", data);
  samples = read_wav(path, &count, &rate);
  OK(orovox_analyzer_new(profile, rate, NULL, &a));
  for (i = 0; i + 1024 <= count; i += 1024) {
    OK(orovox_analyzer_push(a, samples + i, 1024));
    OK(orovox_analyzer_analyze(a, &frame));
  }
  CHECK(frame.volume > 0.01f && frame.main_phoneme == 0);
  OK(orovox_analyzer_speaker_json(a, speaker, sizeof speaker, &length));
  OK(orovox_analyzer_new(profile, rate, NULL, &b));
  OK(orovox_analyzer_set_speaker_json(b, speaker, length));
  OK(orovox_analyzer_speaker_json(b, copy, sizeof copy, &length));
  CHECK(strcmp(speaker, copy) == 0 && strstr(speaker, "\"seconds\"") != NULL);
  OK(orovox_analyzer_reset(a));
  OK(orovox_analyzer_analyze(a, &frame));
  CHECK(frame.volume == 0.0f && frame.main_phoneme == -1);
  orovox_analyzer_free(a);
  orovox_analyzer_free(b);
  orovox_profile_free(profile);
  free(samples);
}

/* A profile calibrated from the single-voice fixtures recognises them,
 * survives a save and a load unchanged, and so does the labelled path. */
static void test_calibration(const char* data, const char* tmp) {
  orovox_calibrator* calibrator;
  orovox_calibrator_options options = orovox_calibrator_options_default();
  orovox_profile *built, *loaded;
  char path[4096], saved[4096];
  char *built_json, *loaded_json;
  size_t i, frames, count;
  int32_t rate;
  float* samples;
  orovox_segment segments[2] = {{0.0, 0.5, "A"}, {0.5, 1.0, "-"}};
  options.mfcc_count = 12;
  options.mel_channels = 24;
  OK(orovox_calibrator_new(&options, &calibrator));
  for (i = 0; i < 5; ++i) {
    snprintf(path, sizeof path, "%s/vowel_%s.wav", data, kVowels[i]);
    samples = read_wav(path, &count, &rate);
    OK(orovox_calibrator_add(calibrator, kVowels[i], samples, count, rate));
    free(samples);
  }
  OK(orovox_calibrator_frame_count(calibrator, "A", &frames));
  CHECK(frames > 10);
  snprintf(path, sizeof path, "%s/vowel_A.wav", data);
  samples = read_wav(path, &count, &rate);
  OK(orovox_calibrator_add_labelled(calibrator, samples, count, rate, segments, 2));
  OK(orovox_calibrator_frame_count(calibrator, "A", &count));
  CHECK(count > frames);
  free(samples);
  OK(orovox_calibrator_build(calibrator, &built));
  orovox_calibrator_free(calibrator);

  snprintf(saved, sizeof saved, "%s/c_api_profile.json", tmp);
  OK(orovox_profile_save(built, saved));
  OK(orovox_profile_load(saved, &loaded));
  built_json = profile_json(built);
  loaded_json = profile_json(loaded);
  CHECK(strcmp(built_json, loaded_json) == 0);
  orovox_profile_free(loaded);
  OK(orovox_profile_from_json(built_json, strlen(built_json), &loaded));
  for (i = 0; i < 5; ++i) {
    snprintf(path, sizeof path, "%s/vowel_%s.wav", data, kVowels[i]);
    CHECK(dominant_phoneme(loaded, path) == (int)i);
  }
  free(built_json);
  free(loaded_json);
  orovox_profile_free(built);
  orovox_profile_free(loaded);
  remove(saved);
}

/* Every status a caller can meet, each with the words that name its cause;
 * a refused call changes nothing. */
static void test_errors(const char* tmp) {
  orovox_profile* profile;
  orovox_profile* none = NULL;
  orovox_analyzer* analyzer;
  orovox_analyzer* no_analyzer = NULL;
  orovox_calibrator* calibrator;
  orovox_calibrator_options bad_method = orovox_calibrator_options_default();
  orovox_segment unlabelled = {0.0, 1.0, NULL};
  char before[4096], after[4096], small[4] = "xyz", path[4096];
  float weights[5], few[4], block[64], silence[16000] = {0};
  orovox_frame frame = {weights, 5, NULL, 0, 0, 0, 0.0f, 0};
  orovox_frame short_frame = {few, 4, NULL, 0, 0, 0, 0.0f, 0};
  orovox_frame null_weights = {NULL, 5, NULL, 0, 0, 0, 0.0f, 0};
  size_t length = 0, i;
  const float nan_sample = NAN;

  OK(orovox_profile_default(&profile));
  OK(orovox_analyzer_new(profile, 16000, NULL, &analyzer));
  OK(orovox_calibrator_new(NULL, &calibrator));
  for (i = 0; i < 64; ++i) block[i] = 0.3f * sinf((float)i);
  OK(orovox_analyzer_push(analyzer, block, 64));

  /* The caller's mistakes. */
  EXPECT(orovox_profile_default(NULL), OROVOX_ERROR_ARGUMENT, "out is NULL");
  EXPECT(orovox_profile_load(NULL, &none), OROVOX_ERROR_ARGUMENT, "path is NULL");
  EXPECT(orovox_analyzer_new(NULL, 16000, NULL, &no_analyzer), OROVOX_ERROR_ARGUMENT, "profile is NULL");
  EXPECT(orovox_analyzer_push(analyzer, NULL, 3), OROVOX_ERROR_ARGUMENT, "samples is NULL");
  EXPECT(orovox_analyzer_analyze(analyzer, NULL), OROVOX_ERROR_ARGUMENT, "frame is NULL");
  EXPECT(orovox_analyzer_analyze(analyzer, &null_weights), OROVOX_ERROR_ARGUMENT, "frame->weights is NULL");
  EXPECT(orovox_profile_name(profile, 5, before, sizeof before, &length), OROVOX_ERROR_ARGUMENT, "index 5");
  EXPECT(orovox_profile_to_json(profile, NULL, 10, &length), OROVOX_ERROR_ARGUMENT, "buffer is NULL");
  bad_method.method = 7;
  EXPECT(orovox_calibrator_new(&bad_method, &calibrator), OROVOX_ERROR_ARGUMENT, "method 7");
  EXPECT(orovox_calibrator_add(calibrator, "A", block, 0, 16000), OROVOX_ERROR_ARGUMENT, "count is 0");
  EXPECT(orovox_calibrator_add_labelled(calibrator, block, 64, 16000, &unlabelled, 1), OROVOX_ERROR_ARGUMENT,
         "segments[0].label is NULL");
  EXPECT(orovox_calibrator_frame_count(calibrator, NULL, &length), OROVOX_ERROR_ARGUMENT, "phoneme is NULL");
  CHECK(none == NULL && no_analyzer == NULL);

  /* Short buffers: the needed length is reported, and the analysis did not
   * run (it would have learnt the speaker). */
  OK(orovox_analyzer_speaker_json(analyzer, before, sizeof before, &length));
  EXPECT(orovox_analyzer_analyze(analyzer, &short_frame), OROVOX_ERROR_BUFFER_TOO_SMALL, "5 phonemes");
  CHECK(short_frame.phoneme_count == 5);
  OK(orovox_analyzer_speaker_json(analyzer, after, sizeof after, &length));
  CHECK(strcmp(before, after) == 0);
  EXPECT(orovox_analyzer_speaker_json(analyzer, small, sizeof small, &length), OROVOX_ERROR_BUFFER_TOO_SMALL,
         "larger buffer");
  CHECK(length == strlen(before) && strcmp(small, "xyz") == 0);
  EXPECT(orovox_profile_name(profile, 0, small, 1, &length), OROVOX_ERROR_BUFFER_TOO_SMALL, "needs 2 bytes");

  /* Data Orovox refuses, with the C++ API's message. */
  snprintf(path, sizeof path, "%s/missing/profile.json", tmp);
  EXPECT(orovox_profile_load(path, &none), OROVOX_ERROR_INVALID, path);
  EXPECT(orovox_profile_save(profile, path), OROVOX_ERROR_INVALID, "missing");
  EXPECT(orovox_profile_from_json("{}", 2, &none), OROVOX_ERROR_INVALID, "format");
  EXPECT(orovox_analyzer_new(profile, 8000, NULL, &no_analyzer), OROVOX_ERROR_INVALID, "resample");
  EXPECT(orovox_analyzer_push(analyzer, &nan_sample, 1), OROVOX_ERROR_INVALID, "finite");
  EXPECT(orovox_analyzer_set_speaker_json(analyzer, "[1]", 3), OROVOX_ERROR_INVALID, "speaker");
  EXPECT(orovox_calibrator_add(calibrator, "A", silence, 16000, 16000), OROVOX_ERROR_INVALID, "no voiced frame");
  EXPECT(orovox_calibrator_build(calibrator, &none), OROVOX_ERROR_INVALID, "no recordings");
  CHECK(none == NULL && no_analyzer == NULL);
  OK(orovox_analyzer_analyze(analyzer, &frame)); /* the refused push left the analyzer working */

  /* A length no allocation can hold fails before a sample is read. */
  EXPECT(orovox_calibrator_add(calibrator, "A", block, SIZE_MAX / 2, 16000), OROVOX_ERROR_NO_MEMORY, "length");

  CHECK(strcmp(orovox_status_name(OROVOX_ERROR_SYSTEM), "OROVOX_ERROR_SYSTEM") == 0);
  CHECK(strcmp(orovox_status_name(99), "unknown status") == 0);
  orovox_calibrator_free(calibrator);
  orovox_analyzer_free(analyzer);
  orovox_profile_free(profile);
  orovox_profile_free(NULL);
  orovox_analyzer_free(NULL);
  orovox_calibrator_free(NULL);
}

/* Messages belong to their thread: an error on one leaves another's alone. */
static void* fail_elsewhere(void* arg) {
  (void)arg;
  return (void*)(intptr_t)orovox_profile_load(NULL, NULL);
}
static void test_thread_messages(void) {
  pthread_t thread;
  void* status;
  orovox_profile* none;
  EXPECT(orovox_profile_from_json("{", 1, &none), OROVOX_ERROR_INVALID, "profile");
  CHECK(pthread_create(&thread, NULL, fail_elsewhere, NULL) == 0);
  CHECK(pthread_join(thread, &status) == 0);
  CHECK((intptr_t)status == OROVOX_ERROR_ARGUMENT);
  CHECK(strstr(orovox_last_error(), "orovox_profile_from_json") != NULL);
}

/* The library is loaded once per process, so its absence is tried in a
 * fresh one. */
static int run_without_library(void) {
  orovox_profile* profile;
  orovox_analyzer* analyzer = NULL;
  orovox_status s;
  if (orovox_profile_default(&profile) != OROVOX_OK) return 100;
  s = orovox_analyzer_new(profile, 16000, NULL, &analyzer);
  orovox_profile_free(profile);
  if (s != OROVOX_ERROR_SYSTEM || analyzer != NULL || strstr(orovox_last_error(), "OROVOX_LIBRARY") == NULL) {
    fprintf(stderr, "without a library: %s: %s\n", orovox_status_name(s), orovox_last_error());
    return 1;
  }
  return 0;
}
static void test_missing_library(const char* self) {
  int status = 0;
  const pid_t child = fork();
  if (child == 0) {
    setenv("OROVOX_LIBRARY", "/nonexistent/liborovox.so.0", 1);
    execl(self, self, "--no-library", (char*)NULL);
    _exit(127);
  }
  CHECK(child > 0 && waitpid(child, &status, 0) == child);
  CHECK(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

int main(int argc, char** argv) {
  const char* tmp = getenv("TMPDIR") != NULL ? getenv("TMPDIR") : "/tmp";
  if (argc > 1 && strcmp(argv[1], "--no-library") == 0) return run_without_library();
  test_version();
  test_missing_library(argv[0]);
  test_realtime(OROVOX_DATA_DIR);
  test_analyzer_state(OROVOX_DATA_DIR);
  test_calibration(OROVOX_DATA_DIR, tmp);
  test_errors(tmp);
  test_thread_messages();
  if (failures != 0) {
    fprintf(stderr, "c_api_test: %d checks failed\n", failures);
    return 1;
  }
  printf("c_api_test: all checks passed\n");
  return 0;
}
