/*
 * Declares a small dialog together with the caption and the two texts that its constructor puts on
 * screen.
 */
#pragma once
// The About box of ZAVDownloader.
#include <QDialog>

namespace zav::downloader {

inline constexpr char kAboutCaption[] = "About ZAV Downloader";
inline constexpr char kAboutVersion[] = "ZAV Downloader Version 3.02";
inline constexpr char kAboutNotice[] = "Firmware download for ZAV validators by USB.";

class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

}  // namespace zav::downloader
