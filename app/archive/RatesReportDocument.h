// The rates report as a document for the print preview frame and the print view: landscape,
// as many pages as the table needs.
#pragma once

#include "app/report/PrintInfo.h"
#include "report/RatesReportPage.h"

// The document keeps its own copy of the contents, so the window may change or close while a
// preview of it is open.
PrintDocument RatesReportDocument(RatesReportContents contents);
