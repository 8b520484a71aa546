// Pictures of the real program as SVG files: veskamorlin_screens writes <screen>.svg
// into a folder for every screen named, or for all of them.

#include <exception>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ScreenTour.h"

#ifndef VESKAMORLIN_PROGRAM
#error "VESKAMORLIN_PROGRAM must name the built program"
#endif

namespace {

constexpr int kFailed = 1;
constexpr int kUsageError = 2;

// The stream is a parameter because asked-for help goes to standard output and usage errors to
// standard error. VESKAMORLIN_PROGRAM must be a string literal, as it is joined to its neighbours.
void printUsage(std::ostream& out) {
  out << "usage: veskamorlin_screens [--program PATH] FOLDER [SCREEN...]\n"
         "Runs the program in a pseudo-terminal and writes each SCREEN as FOLDER/SCREEN.svg\n"
         "(every screen when none is named). PATH is the program to run, " VESKAMORLIN_PROGRAM
         " unless given.\nScreens:";
  for (const std::string& name : veskamorlin::screens::ScreenTour::screenNames()) {
    out << ' ' << name;
  }
  out << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = VESKAMORLIN_PROGRAM;
  std::string folder;
  std::set<std::string> wanted;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      printUsage(std::cout);
      return 0;
    }
    if (argument == "--program") {
      // Steps on to the option's value; reaching argc means the option came last without one.
      if (++i == argc) {
        printUsage(std::cerr);
        return kUsageError;
      }
      program = argv[i];
    } else if (folder.empty()) {
      folder = argument;
    } else {
      // The first plain argument was the folder, the rest are screens; the set drops repeated
      // names.
      wanted.insert(std::string(argument));
    }
  }
  if (folder.empty()) {
    printUsage(std::cerr);
    return kUsageError;
  }
  try {
    // The paths are printed once take() has returned, so a failure midway lists none, even if
    // earlier pictures were already written.
    const veskamorlin::screens::ScreenTour tour(program, folder);
    for (const auto& file : tour.take(wanted)) std::cout << file.string() << '\n';
  } catch (const std::invalid_argument& unknown) {
    // This handler must stand before the one for std::exception, which would also catch an unknown
    // screen name and return kFailed.
    std::cerr << "veskamorlin_screens: " << unknown.what() << '\n';
    printUsage(std::cerr);
    return kUsageError;
  } catch (const std::exception& failure) {
    std::cerr << "veskamorlin_screens: " << failure.what() << '\n';
    return kFailed;
  }
  return 0;
}
