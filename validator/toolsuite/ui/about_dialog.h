#pragma once
// The About box of ZAVToolSuite: the versions of the suite and its tools.
#include <QDialog>

namespace zav::suite {

inline constexpr char kAboutCaption[] = "About ZAV USB Tool Suite";
inline constexpr char kAboutGroup[] = "Tool Version Information";

class CAboutDlg final : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace zav::suite
