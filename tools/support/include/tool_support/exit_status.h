// Exit statuses of the command-line tools. tarnel-classify, tarnel-train and
// tarnel-evaluate end with the same status for the same kind of failure, so a
// script can tell a typo from a broken model set from an unreadable recording
// without reading messages. The README's table lists these numbers; change
// them only together with it.
#ifndef TARNEL_TOOLS_SUPPORT_EXIT_STATUS_H
#define TARNEL_TOOLS_SUPPORT_EXIT_STATUS_H

namespace tarnel::tools {

constexpr int kExitOk = 0;
// A failure nobody foresaw (an exception main() caught); the message says what.
constexpr int kExitInternal = 1;
// Bad or missing arguments; the message names the option.
constexpr int kExitUsage = 2;
// The classifier engine refused the model set while opening it.
constexpr int kExitModelsRefused = 3;
// Audio input unreadable, not audio, empty, too short, silent where speech is
// needed, or at a sampling rate the tools do not take.
constexpr int kExitBadAudio = 4;
// The model directory is missing or incomplete, or one of its files is not a
// regular readable file or is malformed.
constexpr int kExitBadModels = 5;
// An output (picture, table, model directory, parameter file, standard
// output) could not be written.
constexpr int kExitBadOutput = 6;
// A model could not be trained from the audio given (too few frames, or the
// data degenerate).
constexpr int kExitTrainingFailed = 7;
// Memory ran out.
constexpr int kExitNoMemory = 8;

}  // namespace tarnel::tools

#endif
