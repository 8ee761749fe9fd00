#pragma once
// TTallixForm: the main window of NewTallix_ZAVSuiteEdition. Its five buttons run the reader's
// flows synchronously on the window thread; the sheets show the core's display model.
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/byte_channel.h"
#include "validator/common/ui/prompt.h"
#include "validator/statistics/core/statistics_reader.h"
#include "validator/statistics/ui/form_initiale.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QGroupBox;
class QWidget;

namespace zav::statistics::ui {

class TTallixForm final : public QMainWindow {
  Q_OBJECT

 public:
  // exit_program ends the program with the given code (the port could not be opened).
  TTallixForm(platform::SerialOpener opener, DateSource today, zav::ui::Prompt& prompt,
              std::function<void(int)> exit_program, QWidget* parent = nullptr);
  ~TTallixForm() override;

  // How the initialise dialog is run: true for OK. Tests replace it.
  void SetDialogRunner(std::function<bool(TFormInitiale&)> runner) { run_dialog_ = std::move(runner); }
  TFormInitiale& FormInitiale() { return *form_initiale_; }
  const StatisticsReader& Reader() const { return *reader_; }

  void ReadBtnClick();
  void InitializeBtnClick();
  void FSaveBtnClick();
  void FReadBtnClick();
  void ExitBtnClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  class FieldLabel;
  class PromptAdapter;

  void SetupForm(const CivilDate& today);
  QWidget* BuildStatisticsSheet();
  QWidget* BuildSheet(std::initializer_list<std::pair<const char*, const char*>> boxes);
  QGroupBox* GridBox(const char* caption, const char* grid_name);
  QLabel* ValueLabel(const char* name, const QString& caption);
  void SetupGridHeaders();
  void ShowModel();
  void AddSummaryRows();
  void Finish(CommandOutcome outcome);

  std::unique_ptr<PromptAdapter> prompt_adapter_;
  std::unique_ptr<StatisticsReader> reader_;
  std::function<void(int)> exit_program_;
  std::function<bool(TFormInitiale&)> run_dialog_;
  TFormInitiale* form_initiale_ = nullptr;
  QLabel* status_text_ = nullptr;  // lblStatus
  std::map<std::string, QTableWidget*> grids_;
  std::map<std::string, QLabel*> values_;
  std::vector<QWidget*> statistics_numbers_;  // gray after a reset
  std::vector<QWidget*> history_widgets_;     // Sheet5 and Sheet6, gray unless format 2
  QLineEdit* unknown_edit_ = nullptr;
  QLineEdit* power_up_edit_ = nullptr;
  QTableWidget* summary_ = nullptr;
};

}  // namespace zav::statistics::ui
