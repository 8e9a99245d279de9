// Writes a fabricated long report page, for the browser test and for
// measuring how pages grow with the length of a recording:
//
//   report_driver SECONDS RECORDING OUT.html [tiny]
//
// SECONDS of made-up speech whose pictures are painted from RECORDING's
// frames (single pixels with `tiny`, leaving what the page itself costs);
// the audio is linked, not embedded.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "report_fixture.h"

int main(int argc, char** argv) {
  using namespace Orovox;
  if (argc != 4 && !(argc == 5 && std::string(argv[4]) == "tiny")) {
    std::cerr << "usage: report_driver SECONDS RECORDING OUT.html [tiny]\n";
    return 2;
  }
  const std::string out = argv[3], temp = out + ".part";
  try {
    const Audio audio = ReadAudioFile(argv[2]);
    Analyzer analyzer(Profile::Default(), audio.rate);
    const Timeline timeline = AnalyzeRecording(analyzer, audio);
    Tool::ReportInput input = Test::SyntheticReport(std::stod(argv[1]), timeline.frames, argc == 5);
    input.audioLink = "recording.flac";
    // A temporary renamed into place, so that a failure leaves no half page.
    std::ofstream file(temp, std::ios::binary);
    if (!file) throw Error(temp + ": cannot write");
    Tool::WriteReport(input, file);
    file.close();
    if (!file) throw Error(temp + ": writing failed");
    if (std::rename(temp.c_str(), out.c_str()) != 0) throw Error(out + ": cannot rename " + temp + " to it");
    return 0;
  } catch (const std::exception& e) {
    std::remove(temp.c_str());
    std::cerr << "report_driver: " << e.what() << "\n";
    return 1;
  }
}
