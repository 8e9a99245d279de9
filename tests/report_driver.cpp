// Writes a report page for the browser test and for measuring long ones:
//
//   report_driver RECORDING OUT.html [TILE_SECONDS]
//       the recording analysed as analyze --report does, the recording embedded
//   report_driver --synthetic SECONDS RECORDING OUT.html [tiny]
//       made-up speech whose pictures are painted from RECORDING's frames
//       (or are single pixels with `tiny`), the audio linked, not embedded
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "report_fixture.h"

int main(int argc, char** argv) {
  using namespace Orovox;
  try {
    Tool::ReportInput input;
    std::string out;
    if (argc >= 5 && std::string(argv[1]) == "--synthetic") {
      const Audio audio = ReadAudioFile(argv[3]);
      Analyzer analyzer(Profile::Default(), audio.rate);
      const Timeline timeline = AnalyzeRecording(analyzer, audio);
      input = Test::SyntheticReport(std::stod(argv[2]), timeline.frames, argc >= 6 && std::string(argv[5]) == "tiny");
      input.audioLink = "recording.flac";
      out = argv[4];
    } else if (argc == 3 || argc == 4) {
      input = Test::AnalysedReport(argv[1], argc == 4 ? std::stod(argv[3]) : 10.0);
      out = argv[2];
    } else {
      std::cerr << "usage: report_driver RECORDING OUT.html [TILE_SECONDS]\n"
                   "       report_driver --synthetic SECONDS RECORDING OUT.html [tiny]\n";
      return 2;
    }
    // A temporary renamed into place, so that a failure leaves no half page.
    const std::string temp = out + ".part";
    try {
      std::ofstream file(temp, std::ios::binary);
      if (!file) throw Error(temp + ": cannot write");
      Tool::WriteReport(input, file);
      file.close();
      if (!file) throw Error(temp + ": writing failed");
    } catch (...) {
      std::remove(temp.c_str());
      throw;
    }
    if (std::rename(temp.c_str(), out.c_str()) != 0) throw Error(out + ": cannot rename " + temp + " to it");
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "report_driver: " << e.what() << "\n";
    return 1;
  }
}
