#include "main/run_sequence.h"
#include "platform/interrupt.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  kinreaders::installInterruptHandlers();
  return kinreaders::runProgram(kinreaders::readProgramArguments(argc, argv));
}
