// Prints the text keyed in a simulated port's log ("time_us,line,value" per
// change), decoded by the tests' Morse receiver. Usage: decode_key_log LOG
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "morse_decoder.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: decode_key_log LOG\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << "\n";
    return 2;
  }
  std::vector<CsvEdge> edges;
  std::string row;
  while (std::getline(in, row)) {
    std::istringstream fields(row);
    std::string time, line, value;
    std::getline(fields, time, ',');
    std::getline(fields, line, ',');
    std::getline(fields, value);
    try {
      edges.push_back({std::stoull(time) / 1000, line, std::stol(value)});
    } catch (const std::exception&) {
      std::cerr << "bad row: " << row << "\n";
      return 2;
    }
  }
  std::cout << DecodeMorse(edges) << "\n";
  return 0;
}
