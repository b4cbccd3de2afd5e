#pragma once
// The launcher window. Two instances make it: the backdrop (MainForm, a frameless window
// with per-pixel alpha that shows the skin) and the foreground (MainFormFG, a child that
// covers the backdrop exactly, cut down to its controls). Both run FormCreate, which takes
// the backdrop's branch for the form without a parent. The foreground shows the update
// runs: its WindowFrontEnd takes what a run publishes and hands it to the form's own
// notifications below, on the window thread.
#include "controls/TALProgressBar.h"
#include "controls/TImage.h"
#include "controls/TImgBtn.h"
#include "engine/run/DownloaderThread.h"
#include "engine/run/UpdateFrontEnd.h"
#include "engine/settings/MessageTable.h"
#include "ui/LauncherContext.h"
#include "ui/StartupFailure.h"
#include "ui/StatusLabel.h"
#include "ui/TaskbarList.h"
#include "ui/TransferLine.h"
#include "ui/WindowFrontEnd.h"

#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::ui {

class TMainForm : public QWidget, public engine::UpdateFrontEnd {
public:
    // The context outlives the form. A null parent makes the backdrop.
    explicit TMainForm(LauncherContext& context, QWidget* parent = nullptr);
    ~TMainForm() override;

    bool isBackdrop() const { return backdrop_; }
    // Set when the form's set-up found what keeps the window from opening (settings, image
    // pack, fonts): the rest of the set-up was skipped, and the program must end with it.
    const std::optional<StartupFailure>& startupFailure() const { return startupFailure_; }

    // Notifications of an update run (window thread), in the order the run published them.
    void SetStatusCode(int code) override;
    void ShowDetails(bool visible) override;
    void ApplyProgress(engine::ProgressInfo& progress) override;
    void ApplyButtons(bool enabled) override;
    void SetTaskbarState(engine::TaskbarState state) override;
    void SetCheckerPosition(std::int64_t position) override;
    void ShowException(const std::string& message) override;
    void Terminate() override;
    // A failed run leaves the failure look and, when the player asked, starts another.
    void RunEnded(bool failed, bool tryAgain) override;

    // Shows at once everything the current run has published (before a box of the run).
    void showPublished();
    // The pictures of the image pack that the window shows only after its first paint (the
    // animation strips of Start), in the language at `languageBase`: worth decoding early,
    // off the window thread (SkinPictures::Prefetch).
    static std::vector<std::int32_t> laterPictureIds(std::int32_t languageBase);

    // Loads the language block at languageBase into messages and applies it: the status
    // line (kept from `detail` when its code is negative), the labels' font face, and the
    // Start and Full check pictures. Throws "No such image!" for a missing picture, keeping
    // those assigned before it.
    void ApplyLanguage(const std::u16string& detail);

    // Button handlers.
    // Ends the program with exit status 0, even during a run.
    void CloseBtnClick();
    void MinBtnClick();
    void WebsiteBtnClick();
    void ForumBtnClick();
    void FbBtnClick();
    void CpBtnClick();
    void LbBtnClick();
    void FullCheckBtnClick();
    void StartBtnClick();
    void engBtnClick();
    void secondlangBtnClick();

    // What the window shows and holds, for its tests.
    std::int32_t languageBase() const { return languageBase_; }
    const engine::MessageTable& messages() const { return messages_; }
    const QImage& dragMask() const { return dragMask_; }
    const QImage& skin() const { return skin_; }
    // The skin drawn at twice the pixels (device pixel ratio 2), premultiplied; null on a
    // desktop whose screens all have ratio 1.
    const QImage& skinDoubled() const { return skinDoubled_; }
    const QRegion& region() const { return region_; }
    engine::TDownloaderThread* thread() const { return thread_.get(); }
    bool failedRun() const { return failedRun_; }
    void setTaskbar(std::unique_ptr<TaskbarList> taskbar) { taskbar_ = std::move(taskbar); }
    // The control of that layout name, or null; its Tag.
    QWidget* control(const std::string& name) const;
    static int Tag(const QWidget* control);
    static void SetTag(QWidget* control, int tag);
    // The controls in index order (empty on the backdrop).
    const std::vector<QWidget*>& controls() const { return controls_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Enter presses Start when no button has the focus; Alt+F4 is Close.
    void keyPressEvent(QKeyEvent* event) override;
    // The window manager's close ends the program as Close does.
    void closeEvent(QCloseEvent* event) override;

private:
    // Hides the window and leaves the event loop with `code`, which main() returns after
    // stopping the run.
    void endProgram(int code);
    void FormCreate();
    std::optional<StartupFailure> createBackdrop();
    std::optional<StartupFailure> createForeground();
    // Starts the first run unless it has started (after the first paint, or the fallback).
    void startFirstRun();
    void createControls();
    void shapeWindow();
    void buildDragMask();
    // Tab order, names for screen readers and tooltips in the current language.
    void describeButtons();
    void showStatus(const QString& text);
    // The size line from the total bar, which counts bytes while something is fetched.
    void showTransfer();
    // An empty size line, with the rate measured afresh.
    void clearTransfer();
    bool fetching() const;
    // What a run is given; the front end is left to startRun.
    engine::DownloadSettings runSettings(bool fullCheck, bool backup) const;
    void startRun(bool fullCheck, bool backup);
    // After a failed run (TMainFormFailure.cpp): the status line in the failure colour,
    // Full check offering Try again; the waiting texts of a transfer that stalls.
    void showFailureLook(bool failed);
    bool gameClientPresent() const;
    void tickWhileFetching();
    QString word(int index) const;
    void languageClick(controls::TImgBtn* button);
    void openLink(const QString& address);
    // Runs a handler; an error it raises goes to the error display.
    template <typename F> void guarded(F&& handler);
    void assignButtonPicture(std::int32_t id, controls::TImgBtn* button, bool up, bool shownWhenEnabled);
    // The language's pictures of Start and Full check; Start's up and over strips are
    // decoded and cut after the first paint, or before the buttons are enabled.
    enum class Pictures { All, AllButStartStrips, StartStrips };
    void applyButtonPictures(Pictures which);
    void applyDeferredStartStrips();
    // Applies them once the prefetch thread has decoded them, without waiting for it.
    void applyStartStripsOnceDecoded();

    LauncherContext& context_;
    const bool backdrop_;
    std::optional<StartupFailure> startupFailure_;

    std::unique_ptr<TaskbarList> taskbar_;
    engine::MessageTable messages_;
    std::int32_t languageBase_ = 0;
    QImage dragMask_;
    std::unique_ptr<WindowFrontEnd> runFrontEnd_; // outlives every run, which publishes to it
    std::unique_ptr<engine::TDownloaderThread> thread_;

    QImage skin_; // the backdrop's premultiplied skin
    QImage skinDoubled_;
    QRegion region_;
    std::vector<QWidget*> controls_; // owned by this form as their Qt parent

    controls::TImage* background = nullptr;
    controls::TALProgressBar* file_progress = nullptr;
    controls::TImgBtn* CloseBtn = nullptr;
    controls::TALProgressBar* total_progress = nullptr;
    controls::TImgBtn* MinBtn = nullptr;
    controls::TImgBtn* WebsiteBtn = nullptr;
    controls::TImgBtn* ForumBtn = nullptr;
    controls::TImgBtn* FbBtn = nullptr;
    controls::TImgBtn* CpBtn = nullptr;
    StatusLabel* downloadStatus = nullptr;
    controls::TImgBtn* StartBtn = nullptr;
    controls::TImgBtn* FullCheckBtn = nullptr;
    StatusLabel* lblStatus = nullptr;
    controls::TImgBtn* engBtn = nullptr;
    controls::TImgBtn* secondlangBtn = nullptr;
    StatusLabel* speedStatus = nullptr;
    controls::TImgBtn* LbBtn = nullptr;
    QWidget* Panel1 = nullptr;

    // The rate and time left of the size line; the list's size, known from its header only.
    TransferLine transferLine_;
    QElapsedTimer clock_;
    std::int64_t listSize_ = -1;
    bool deferStartStrips_ = false;
    bool startStripsPending_ = false;
    bool startStripsScheduled_ = false;
    bool firstRunPending_ = false; // the first run waits for the first paint
    bool failedRun_ = false;       // the last run failed: Full check offers Try again
    bool filesStarted_ = false;    // this run has begun fetching files
    QTimer* waitTick_ = nullptr;   // renews the size line while something is fetched
    double statusSince_ = 0;       // clock_ seconds when the status code last changed

    // A move of the window that this form carries out itself, where the desktop cannot.
    bool dragging_ = false;
    QPoint dragOffset_;
};

} // namespace vantorel::ui
