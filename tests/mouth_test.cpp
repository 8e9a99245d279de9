// Mouth shapes: the built-in mappings' values, mapping files, the openness
// curve, the smoother's curve in time and cue merging.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "orovox/mouth.h"
#include "orovox/orovox.h"

namespace Orovox {
namespace {

// The profile's order: A I U E O.
std::vector<float> Weights(std::map<std::string, float> shares) {
  // Lays out the shares in the default profile's name order. A name the profile lacks is dropped
  // without notice, and a profile name missing from the map gets 0. The map is taken by value, so
  // indexing it cannot touch the caller's map.
  const Profile& p = Profile::Default();
  std::vector<float> w;
  for (const std::string& n : p.names) w.push_back(shares.count(n) ? shares[n] : 0.0f);
  return w;
}

// A curve on which openness equals the volume, so tables read plainly.
constexpr Openness kLinear{0.0f, 0.0f, 0.0f};

// Returns the message of an Orovox Error thrown by f, or "(no error)" if nothing was thrown.
// Searching that text for a phrase then fails the test when no error occurred. Exceptions of other
// types are not caught and end the test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// A mapping name, the phoneme shares, the openness, and only the targets expected to be nonzero.
struct Case {
  const char* mapping;
  std::map<std::string, float> weights;
  float openness;
  std::map<std::string, float> expected;  // every other target is 0
};

TEST(Mouth, BuiltinMappingsGiveTheirDocumentedValues) {
  // Each of these puts the whole weight on one vowel; blend splits it evenly between A and O.
  const std::map<std::string, float> a{{"A", 1}}, i{{"I", 1}}, u{{"U", 1}}, e{{"E", 1}}, o{{"O", 1}};
  const std::map<std::string, float> blend{{"A", 0.5f}, {"O", 0.5f}};
  const Case cases[] = {
      // At rest the phoneme weights (here all on A) must not move the mouth.
      {"vrm", a, 0.0f, {}},
      {"vrm", a, 1.0f, {{"A", 1}}},
      {"vrm", e, 1.0f, {{"E", 1}}},
      {"vrm", blend, 0.5f, {{"A", 0.25f}, {"O", 0.25f}}},
      {"vrm1", a, 0.0f, {}},
      {"vrm1", a, 1.0f, {{"aa", 1}}},
      {"vrm1", i, 1.0f, {{"ih", 1}}},
      {"vrm1", u, 1.0f, {{"ou", 1}}},
      {"vrm1", e, 1.0f, {{"ee", 1}}},
      {"vrm1", o, 1.0f, {{"oh", 1}}},
      {"vrm1", blend, 0.5f, {{"aa", 0.25f}, {"oh", 0.25f}}},
      {"visemes15", a, 0.0f, {{"sil", 1}}},
      {"visemes15", a, 1.0f, {{"aa", 1}}},
      {"visemes15", i, 1.0f, {{"ih", 1}}},
      {"visemes15", u, 1.0f, {{"ou", 1}}},
      {"visemes15", e, 1.0f, {{"E", 1}}},
      {"visemes15", o, 1.0f, {{"oh", 1}}},
      {"visemes15", blend, 0.5f, {{"aa", 0.25f}, {"oh", 0.25f}, {"sil", 0.5f}}},
      {"arkit", a, 0.0f, {}},
      {"arkit", a, 1.0f, {{"jawOpen", 0.9f}}},
      {"arkit", i, 1.0f, {{"jawOpen", 0.25f}, {"mouthStretchLeft", 0.3f}, {"mouthStretchRight", 0.3f},
                          {"mouthSmileLeft", 0.5f}, {"mouthSmileRight", 0.5f}}},
      {"arkit", u, 1.0f, {{"jawOpen", 0.2f}, {"mouthFunnel", 0.4f}, {"mouthPucker", 0.8f}, {"mouthClose", 0.2f}}},
      {"arkit", e, 1.0f, {{"jawOpen", 0.5f}, {"mouthStretchLeft", 0.4f}, {"mouthStretchRight", 0.4f},
                          {"mouthSmileLeft", 0.2f}, {"mouthSmileRight", 0.2f}}},
      {"arkit", o, 1.0f, {{"jawOpen", 0.6f}, {"mouthFunnel", 0.6f}, {"mouthPucker", 0.3f}}},
      {"arkit", blend, 0.5f, {{"jawOpen", 0.375f}, {"mouthFunnel", 0.15f}, {"mouthPucker", 0.075f}}},
      {"letters", a, 0.0f, {{"X", 1}}},
      {"letters", a, 1.0f, {{"D", 1}}},
      {"letters", i, 1.0f, {{"B", 1}}},
      {"letters", u, 1.0f, {{"F", 1}}},
      {"letters", e, 1.0f, {{"C", 1}}},
      {"letters", o, 1.0f, {{"E", 1}}},
      {"letters", blend, 0.5f, {{"D", 0.25f}, {"E", 0.25f}, {"X", 0.5f}}},
  };
  // With kLinear the openness passes through unchanged, so a value is share times row weight times
  // openness. For example, arkit's blend at 0.5 gives jawOpen 0.5*0.9*0.5 + 0.5*0.6*0.5 = 0.375.
  // The visemes15 and letters rest targets take 1 - openness: 0.5 here and 1 at rest.
  for (const Case& c : cases) {
    const MouthShaper shaper(MouthMapping::Builtin(c.mapping), Profile::Default(), kLinear);
    std::vector<float> got(shaper.size());
    shaper.values(Weights(c.weights).data(), c.openness, got.data());
    // Every target the shaper has is checked, so an unexpected nonzero target fails, not just a
    // wrong listed one.
    for (size_t t = 0; t < shaper.size(); ++t) {
      const auto want = c.expected.find(shaper.names()[t]);
      EXPECT_NEAR(got[t], want == c.expected.end() ? 0.0f : want->second, 1e-6f)
          << c.mapping << " " << shaper.names()[t] << " at openness " << c.openness;
    }
  }
}

// In the arkit row each label is that vowel's largest value in the table above. U's mouthPucker is
// 0.8 and E's jawOpen is 0.5; O's jawOpen and mouthFunnel tie at 0.6.
TEST(Mouth, LabelsAreTheShapeEachVowelShowsAndTheRestShape) {
  const std::map<std::string, std::vector<std::string>> expected = {
      // A I U E O, then rest.
      {"vrm", {"A", "I", "U", "E", "O", "rest"}},
      {"vrm1", {"aa", "ih", "ou", "ee", "oh", "rest"}},
      {"visemes15", {"aa", "ih", "ou", "E", "oh", "sil"}},
      {"arkit", {"jawOpen", "mouthSmileLeft", "mouthPucker", "jawOpen", "jawOpen", "rest"}},
      {"letters", {"D", "B", "F", "C", "E", "X"}},
  };
  // Keeps this table as long as the built-in list, so a new built-in mapping must be added here.
  ASSERT_EQ(expected.size(), MouthMapping::BuiltinNames().size());
  for (const auto& [name, labels] : expected) {
    const MouthShaper shaper(MouthMapping::Builtin(name), Profile::Default());
    for (int32_t p = 0; p < 5; ++p) EXPECT_EQ(shaper.label(p), labels[static_cast<size_t>(p)]) << name << " " << p;
    EXPECT_EQ(shaper.label(-1), labels[5]) << name;
  }
  // A fourth argument replaces the rest label; {} passes a default-constructed curve.
  EXPECT_EQ(MouthShaper(MouthMapping::Builtin("vrm"), Profile::Default(), {}, "sil").label(-1), "sil");
  // A smoother starts from the rest pose: the closed mouth's shape at 1.
  const MouthShaper letters(MouthMapping::Builtin("letters"), Profile::Default());
  // The letters mapping has nine targets, and at rest only the ninth is 1.
  EXPECT_EQ(letters.restValues(), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(Mouth, OpennessFollowsItsCurve) {
  // The table fits a quadratic knee of width 0.5 centred on level 1. It is linear up to level 0.75
  // (volume 0.085), gives 1 - 0.5/8 = 0.9375 at level 1 (volume 0.11) and is saturated from level
  // 1.25 (volume 0.135).
  const Openness curve{0.01f, 20.0f, 0.5f};  // level = (volume - 0.01) * 10
  const std::pair<float, float> table[] = {
      {0.0f, 0.0f},     {0.01f, 0.0f},          // at and below the floor: closed
      {0.04f, 0.3f},    {0.085f, 0.75f},        // in proportion, up to the knee
      {0.11f, 0.9375f},                         // level 1: 1 - knee / 8
      {0.135f, 1.0f},   {0.9f, 1.0f},           // past the knee: fully open
      {NAN, 0.0f},      {INFINITY, 0.0f},
  };
  // NaN and infinite volumes both read as a closed mouth.
  for (const auto& [volume, openness] : table) EXPECT_NEAR(curve(volume), openness, 1e-5f) << volume;
  // The knee bends without a step or a turn back anywhere.
  float last = 0.0f;
  // Each 1e-4 step in volume is 1e-3 in level, so a slope above 1 anywhere would break the second
  // check. The 1e-6 covers float rounding in v and in the curve.
  for (float v = 0.0f; v <= 0.2f; v += 1e-4f) {
    const float o = curve(v);
    EXPECT_GE(o, last) << v;
    EXPECT_LE(o - last, 1e-3f + 1e-6f) << v;
    last = o;
  }
  // Gain in dB: +6 dB doubles the level.
  EXPECT_NEAR((Openness{0.0f, 6.0206f, 0.0f})(0.2f), 0.4f, 1e-4f);

  // Each rejected curve must name its field: a negative floor, a gain of 99 dB and a NaN knee.
  EXPECT_NE(ErrorOf([] { Openness{-0.1f, 0.0f, 0.5f}.Validate(); }).find("floor"), std::string::npos);
  EXPECT_NE(ErrorOf([] { Openness{0.01f, 99.0f, 0.5f}.Validate(); }).find("gain"), std::string::npos);
  EXPECT_NE(ErrorOf([] { Openness{0.01f, 0.0f, NAN}.Validate(); }).find("knee"), std::string::npos);
}

TEST(Mouth, UserMappingFileLoadsAndMaps) {
  const std::string path = testing::TempDir() + "mouth_good.json";
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is loaded.
  std::ofstream(path) << R"({"name": "mine", "targets": [
      {"name": "open", "weights": {"A": 1, "O": 0.5}},
      {"name": "round", "weights": {"U": 0.8, "O": 1}, "openness": 0},
      {"name": "shut", "rest": 1}]})";
  const MouthMapping m = MouthMapping::FromNameOrFile(path);
  EXPECT_EQ(m.name, "mine");
  EXPECT_EQ(m.names(), (std::vector<std::string>{"open", "round", "shut"}));
  const MouthShaper shaper(m, Profile::Default(), kLinear);
  std::vector<float> v(3);
  // Only O has a share (1), so open gets its O weight 0.5 * 0.4 = 0.2. round has openness 0 and
  // keeps its full O weight of 1. shut, a rest target, gets 1 - 0.4 = 0.6.
  shaper.values(Weights({{"O", 1}}).data(), 0.4f, v.data());
  EXPECT_NEAR(v[0], 0.2f, 1e-6f);  // follows openness
  EXPECT_NEAR(v[1], 1.0f, 1e-6f);  // openness 0: the full shape at any volume
  EXPECT_NEAR(v[2], 0.6f, 1e-6f);
  // O's label is round because round weighs O at 1 and open only at 0.5.
  EXPECT_EQ(shaper.label(4), "round");
  EXPECT_EQ(shaper.label(-1), "shut");
  // What it writes reads back the same.
  EXPECT_EQ(MouthMapping::FromJson(m.ToJson()).ToJson(), m.ToJson());
  std::remove(path.c_str());
}

TEST(Mouth, BadMappingsNameTheField) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"targets\": [", "not valid JSON"},
      {"[1]", "not a JSON object"},
      {"{}", "targets is missing"},
      {"{\"targets\": [], \"nmae\": 1}", "'nmae' is not a mapping field"},
      {"{\"targets\": {}}", "targets must be an array"},
      {"{\"targets\": []}", "targets must list at least one target"},
      {"{\"targets\": [3]}", "targets[0] must be an object"},
      {"{\"targets\": [{\"weights\": {\"A\": 1}}]}", "targets[0].name is missing"},
      {"{\"targets\": [{\"name\": \"a b\", \"weights\": {}}]}", "targets[0].name 'a b' may not contain spaces"},
      {"{\"targets\": [{\"name\": \"o\", \"weights\": {\"A\": 1}}, {\"name\": \"o\", \"rest\": 1}]}",
       "targets[1].name 'o' names an earlier target again"},
      {"{\"targets\": [{\"name\": \"o\"}]}", "targets[0].weights is missing"},
      {"{\"targets\": [{\"name\": \"o\", \"weights\": [1]}]}", "targets[0].weights must be an object"},
      {"{\"targets\": [{\"name\": \"o\", \"weights\": {\"A\": 100}}]}", "targets[0].weights.A must be from -1 to 1"},
      {"{\"targets\": [{\"name\": \"o\", \"weights\": {\"A\": \"1\"}}]}", "targets[0].weights.A must be a number"},
      {"{\"targets\": [{\"name\": \"o\", \"weights\": {}, \"openness\": 2}]}", "targets[0].openness must be from 0 to 1"},
      {"{\"targets\": [{\"name\": \"o\", \"weights\": {}, \"rest\": -1}]}", "targets[0].rest must be from 0 to 1"},
      {"{\"targets\": [{\"name\": \"o\", \"wieghts\": {}}]}", "targets[0].wieghts is not a target field"},
  };
  // Each text need only contain its phrase, not match it exactly. The second call to ErrorOf only
  // builds the failure message.
  for (const auto& [text, expected] : cases)
    EXPECT_NE(ErrorOf([&] { MouthMapping::FromJson(text); }).find(expected), std::string::npos)
        << text << "\n  gave: " << ErrorOf([&] { MouthMapping::FromJson(text); });

  // A file's errors start with its path; a missing one says what else works.
  const std::string path = testing::TempDir() + "mouth_bad.json";
  std::ofstream(path) << "{\"targets\": [{\"name\": \"o\", \"weights\": {\"A\": 2}}]}";
  // Here the whole text is fixed: the path, then "mapping:", then the field, its range and the
  // rejected value.
  EXPECT_EQ(ErrorOf([&] { MouthMapping::Load(path); }), path + ": mapping: targets[0].weights.A must be from -1 to 1, not 2");
  std::remove(path.c_str());
  // A name that is neither built in nor an existing file gets a message that lists the built-ins.
  EXPECT_NE(ErrorOf([] { MouthMapping::FromNameOrFile("vrm2"); }).find("neither a built-in mapping (vrm, vrm1"),
            std::string::npos);

  // Against a profile: every phoneme named must be there, and no target may
  // take the silence label.
  const MouthMapping typo = MouthMapping::FromJson("{\"targets\": [{\"name\": \"o\", \"weights\": {\"a\": 1}}]}");
  EXPECT_NE(ErrorOf([&] { MouthShaper(typo, Profile::Default()); })
                .find("target 'o' follows phoneme 'a', which the profile lacks (it has A, I, U, E, O)"),
            std::string::npos);
  const MouthMapping rest = MouthMapping::FromJson("{\"targets\": [{\"name\": \"rest\", \"weights\": {\"A\": 1}}]}");
  // rest is the default label of silent frames (see label(-1) above), so a target may not take
  // that name.
  EXPECT_NE(ErrorOf([&] { MouthShaper(rest, Profile::Default()); }).find("also the label of silent frames"),
            std::string::npos);
}

// The smoother samples its exponential wherever the frames fall: a step in
// the target gives the same curve in time at 30 and at 120 frames a second,
// rising with the attack and falling with the release.
TEST(Mouth, SmootherStepResponseIsTheSameCurveInTimeAtAnyFrameRate) {
  const double attackMs = 40.0, releaseMs = 120.0;
  // Both runs record 30 samples at the same instants. At 120 fps only every fourth step is kept
  // (perSample = 4).
  auto curve = [&](double fps) {
    Smoother s(1, attackMs, releaseMs);
    std::vector<float> at;  // every 1/30 s
    const int perSample = static_cast<int>(fps / 30.0);
    for (int i = 0; i < static_cast<int>(fps); ++i) {  // 1 s: 0.5 s of target 1, then 0
      // Half the frames (15 or 60) step toward 1, then the target drops to 0.
      const float target = i < static_cast<int>(fps / 2) ? 1.0f : 0.0f;
      const float v = s.step(&target, 1.0 / fps)[0];
      if ((i + 1) % perSample == 0) at.push_back(v);
    }
    return at;
  };
  const std::vector<float> slow = curve(30.0), fast = curve(120.0);
  ASSERT_EQ(slow.size(), 30u);
  ASSERT_EQ(fast.size(), 30u);
  // The match at both rates holds only if each step closes 1 - exp(-dt / time) of the gap, since
  // four factors exp(-dt/0.04) with dt = 1/120 equal one with dt = 1/30. By 0.5 s the rise reaches
  // 1 - exp(-12.5), after which it decays with 120 ms.
  for (size_t k = 0; k < 30; ++k) {
    const double t = (k + 1) / 30.0;
    const double want = t <= 0.5 ? 1.0 - std::exp(-t / (attackMs / 1000))
                                 : (1.0 - std::exp(-0.5 / (attackMs / 1000))) * std::exp(-(t - 0.5) / (releaseMs / 1000));
    EXPECT_NEAR(slow[k], want, 1e-5) << "30 fps at " << t << " s";
    EXPECT_NEAR(fast[k], want, 1e-5) << "120 fps at " << t << " s";
  }
  // Times of 0 follow at once; reset closes the mouth again.
  Smoother instant(2, 0.0, 0.0);
  const float target[] = {0.7f, NAN};
  // With zero times the values jump to the target; the NaN target comes out as 0.
  EXPECT_EQ(instant.step(target, 0.01), (std::vector<float>{0.7f, 0.0f}));
  // reset() with no argument zeroes every value; reset with values starts from them.
  instant.reset();
  EXPECT_EQ(instant.values(), (std::vector<float>{0.0f, 0.0f}));
  instant.reset({0.25f, 1.0f});
  EXPECT_EQ(instant.values(), (std::vector<float>{0.25f, 1.0f}));

  // A negative attack or a NaN release is rejected in the constructor. A zero time step and a
  // target count other than the channel count are rejected in step.
  EXPECT_NE(ErrorOf([] { Smoother(1, -1.0, 10.0); }).find("attack"), std::string::npos);
  EXPECT_NE(ErrorOf([] { Smoother(1, 10.0, NAN); }).find("release"), std::string::npos);
  EXPECT_NE(ErrorOf([] { Smoother(1, 10.0, 10.0).step(std::vector<float>{0.0f}, 0.0); }).find("positive time"),
            std::string::npos);
  EXPECT_NE(ErrorOf([] { Smoother(2, 10.0, 10.0).step(std::vector<float>{0.0f}, 0.1); }).find("1 values given, 2"),
            std::string::npos);
}

// Each cue ends where the next starts and the last ends at end, giving the contiguous cues that
// MergeShortCues requires.
std::vector<Segment> Cues(const std::vector<std::pair<double, const char*>>& starts, double end) {
  std::vector<Segment> cues;
  for (size_t i = 0; i < starts.size(); ++i)
    cues.push_back({starts[i].first, i + 1 < starts.size() ? starts[i + 1].first : end, starts[i].second});
  return cues;
}

// to_string prints six decimals and only six characters are kept, so 0.515625 shows as "0.5156".
// Ends are not shown, which is why the last end is compared separately.
std::string Shown(const std::vector<Segment>& cues) {
  std::string s;
  for (const Segment& c : cues) s += std::to_string(c.start).substr(0, 6) + " " + c.label + "; ";
  return s;
}

// 0.015625 s (1/64) is under the 0.05 s threshold. In the second case, blip B touches A (0.25 s)
// and C (0.734375 s), so it joins C and C starts at 0.25. In the tie case A and C both last 0.5 s,
// so B joins A.
TEST(Mouth, ShortCuesMergeIntoTheirNeighbours) {
  struct MergeCase {
    const char* what;
    std::vector<Segment> in, out;
  };
  // Lengths are binary fractions, so that ties are exact.
  const MergeCase cases[] = {
      {"a blip between two of one label joins them", Cues({{0, "A"}, {0.5, "B"}, {0.515625, "A"}}, 1),
       Cues({{0, "A"}}, 1)},
      {"a blip goes into the longer neighbour", Cues({{0, "A"}, {0.25, "B"}, {0.265625, "C"}}, 1),
       Cues({{0, "A"}, {0.25, "C"}}, 1)},
      {"on a tie, into the earlier one", Cues({{0, "A"}, {0.5, "B"}, {0.515625, "C"}}, 1.015625),
       Cues({{0, "A"}, {0.515625, "C"}}, 1.015625)},
      {"a short first cue goes into the next", Cues({{0, "X"}, {0.015625, "A"}}, 1), Cues({{0, "A"}}, 1)},
      {"a short last cue goes into the one before", Cues({{0, "A"}, {1, "X"}}, 1.015625), Cues({{0, "A"}}, 1.015625)},
      {"a flickering run settles on one label",
       Cues({{0, "A"}, {0.5, "B"}, {0.515625, "A"}, {0.53125, "B"}, {0.546875, "A"}, {0.5625, "C"}}, 1),
       Cues({{0, "A"}, {0.5625, "C"}}, 1)},
      {"long cues stay", Cues({{0, "A"}, {0.25, "B"}, {0.5, "A"}}, 1), Cues({{0, "A"}, {0.25, "B"}, {0.5, "A"}}, 1)},
      {"all short: one cue is kept", Cues({{0, "A"}, {0.015625, "B"}}, 0.03125), Cues({{0, "B"}}, 0.03125)},
  };
  for (const MergeCase& c : cases) {
    const std::vector<Segment> got = MergeShortCues(c.in, 0.05);
    EXPECT_EQ(Shown(got), Shown(c.out)) << c.what;
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().end, c.out.back().end) << c.what;
  }
  const std::vector<Segment> flicker = Cues({{0, "A"}, {0.5, "B"}}, 1);
  // A threshold of 0 leaves every cue as it is.
  EXPECT_EQ(Shown(MergeShortCues(flicker, 0.0)), Shown(flicker));
  EXPECT_NE(ErrorOf([] { MergeShortCues(Cues({{0, "A"}, {0.5, "B"}}, 1), -1.0); }).find("at least 0"), std::string::npos);
  std::vector<Segment> gap = Cues({{0, "A"}, {0.5, "B"}}, 1);
  // The second cue now starts at 0.6 while the first ends at 0.5, and that gap is rejected.
  gap[1].start = 0.6;
  EXPECT_NE(ErrorOf([&] { MergeShortCues(gap, 0.05); }).find("cue 1 does not start where"), std::string::npos);
}

}  // namespace
}  // namespace Orovox
