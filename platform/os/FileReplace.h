// Writing a file through a new file beside it (docs/design.md, Files and
// locks): the content goes to a new file under the first free name
// "<file>.tmp", "<file>.tmp1", ..., which is flushed and then renamed over the
// file in one step, and the folder is flushed after. A failure removes the
// half-written file and leaves the file as it was; no file that already has one
// of those names is ever emptied, written or moved.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace os {
class IFile;
}

// The folder of FileName; "." for a bare name.
std::string FolderOf(const std::string& FileName);

// Creates exclusively the first free one of "<FileName>.tmp", "<FileName>.tmp1",
// ... and answers it open for reading and writing, with its name in Partial.
std::unique_ptr<os::IFile> CreatePartial(const std::string& FileName, std::string& Partial);

// Fill writes the content of FileName into the new file it is handed.
void WriteFileAtomically(const std::string& FileName, const std::function<void(os::IFile&)>& Fill);

// Text files read and replaced whole, as lists of lines: reading splits at LF
// and drops a CR before it (a last line without a break counts; a break at the
// end adds no empty line); writing puts LineBreak after every line and replaces
// the file atomically as above. Reading raises the file seam's EOSError (ENOENT
// for a missing file).
std::vector<std::string> ReadFileLines(const std::string& FileName);
void WriteFileLines(const std::string& FileName, const std::vector<std::string>& Lines,
                    const std::string& LineBreak = "\r\n");
