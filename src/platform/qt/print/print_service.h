#pragma once
// Printing as the program sees it, made by the print module: the program
// links no print support of Qt, so its libraries are mapped only once the
// user first prints or sets up the printer. The module exports one C
// function, kCreatePrintService, that makes the service.

#include <memory>
#include <string>

#include "platform/desktop.h"

class QWidget;

namespace platform::qt {

class PrintService {
 public:
  virtual ~PrintService() = default;
  // The print setup dialog over `owner` for the document `document_name`;
  // without a printer it proposes the document's free PDF file in
  // `pdf_directory`. True when the user confirmed.
  virtual bool PrintSetupDialog(QWidget* owner, const std::string& document_name, const std::string& pdf_directory) = 0;
  // A document on the chosen printer, or in a new PDF file in the local
  // directory `pdf_directory` when no printer is installed; null when it
  // cannot be started.
  virtual std::unique_ptr<LinePrinter> OpenPrinter(const std::string& document_name,
                                                   const std::string& pdf_directory) = 0;
};

// The factory's name carries the version of this interface, so that a module
// of another build is refused rather than called.
inline constexpr char kCreatePrintService[] = "kestrel_create_print_service_2";
// Ownership of the service passes to the caller.
using CreatePrintServiceFunction = PrintService* (*)();

}  // namespace platform::qt
