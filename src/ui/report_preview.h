#pragma once
// The preview window. Widgets live on the UI thread only, so a worker hands the preview over and
// waits until the window is closed.
namespace impresso {

class Report;
class ReportService;

// Shows the prepared pages in a modal preview window; call on the UI thread.
void showReportPreview(Report& report);
// From any thread: shows the preview on the UI thread and returns when it is closed. Raises Error
// when there is no widget application to show it in.
void showPreviewOnUiThread(Report& report);
// The receipt renderer's preview handler of the program with windows.
void showReceiptPreview(ReportService& service);

}  // namespace impresso
