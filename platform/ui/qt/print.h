// Print surfaces on the toolkit (see platform/ui/print.h): the printer chosen in the print dialog, and a PDF
// file written under a private temporary name that takes the file's name only when the document ends well.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/print.h"

namespace dob::ui::qt {

// The print dialog on the calling thread (the window thread); nullptr when cancelled.
std::unique_ptr<PrintSurface> choosePrinter(const PrintRequest& request);
std::unique_ptr<PrintSurface> pdfSurface(const std::string& path, std::string& error);

}  // namespace dob::ui::qt
