// The form's construction, both branches of its set-up, its shape, window dragging and its
// destruction.
#include "ui/TMainForm.h"

#include "engine/run/FailureTable.h"
#include "engine/settings/Settings.h"
#include "platform/Text.h"
#include "resources/skin/SkinMetrics.h"
#include "ui/ErrorDisplay.h"
#include "ui/FontResources.h"
#include "ui/LayoutTable.h"
#include "ui/PremultipliedSkin.h"
#include "ui/WindowAccessibility.h"
#include "ui/WindowShape.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <optional>
#include <utility>

namespace vantorel::ui {

namespace {

constexpr std::int32_t kSkinImage = -1;
// It carries no alpha byte; QColor::fromRgb ignores alpha and gives an opaque colour.
constexpr QRgb kLabelColour = 0xD4D4D4;
constexpr int kLabelFontHeight = 13;
constexpr char kInitialFace[] = "Trajan Pro";
// How often the window looks whether Start's strips, decoded after the first paint, are ready.
constexpr int kStripsPollMs = 10;

} // namespace

// The parent decides which of two roles the form plays: without one it is the backdrop, the
// top-level window that carries the skin; with one it is the foreground, a child that holds the
// controls. Later methods branch on backdrop_, so it is fixed before FormCreate runs.
TMainForm::TMainForm(LauncherContext& context, QWidget* parent)
    : QWidget(parent), context_(context), backdrop_(parent == nullptr) {
    setObjectName(backdrop_ ? QStringLiteral("MainForm") : QStringLiteral("MainFormFG"));
    resize(kFormWidth, kFormHeight);
    if (backdrop_) {
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
        // The buttons explain themselves also while another window has the focus.
        setAttribute(Qt::WA_AlwaysShowToolTips);
        setWindowTitle(QString::fromUtf16(kApplicationTitle));
        if (const auto* icon = context_.resources.findRcData("APPICON")) {
            QPixmap pixmap;
            if (pixmap.loadFromData(icon->data(), static_cast<uint>(icon->size())))
                setWindowIcon(QIcon(pixmap));
        }
    }
    FormCreate();
}

TMainForm::~TMainForm() {
    // A run still going is asked to stop and waited for; the notifications it hands over
    // meanwhile still find every control in place.
    if (thread_) {
        thread_->Terminate();
        // Resetting in the body matters: the other members are destroyed after it, and the child
        // controls later still, in QWidget's destructor.
        thread_.reset();
    }
}

// An exception skips the rest of that branch's set-up, is shown, and leaves startupFailure_ as it
// was; only a failure returned by the branch is recorded.
void TMainForm::FormCreate() {
    try {
        startupFailure_ = backdrop_ ? createBackdrop() : createForeground();
    } catch (const std::exception& e) {
        ShowException(e.what());
    }
}

// Loads the settings into the shared context, then sizes, centres and shapes the window from the
// skin. The foreground reads those settings for its first run, so the backdrop has to be created
// first. Returns nullopt when the window can open.
std::optional<StartupFailure> TMainForm::createBackdrop() {
    std::optional<engine::Settings> loaded = engine::LoadSettings(context_.resources, context_.launcherPath);
    if (!loaded) {
        // What is missing, then the application's error display; the program ends.
        StartupFailure failure = StartupFailure::withBox(platform::utf8ToUtf16(engine::kNoSettingsError),
                                                         kApplicationTitle, platform::MB_ICONERROR);
        // Inserted at the front, so this message is shown before the box that withBox made.
        failure.boxes.insert(failure.boxes.begin(), engine::noSettingsMessage());
        failure.exitStatus = engine::kNoSettingsExitStatus;
        return failure;
    }
    // From here on the settings are read from the context; `loaded` has been moved from.
    context_.settings = std::move(*loaded);
    const engine::Settings& s = context_.settings;
    if (!s.skipShortcut && context_.createDesktopIcon) {
        const std::u16string target = platform::utf8ToUtf16(context_.launcherPath.string());
        // parent_path() drops the last separator, so it is put back: "/opt/game/launcher" gives
        // the folder "/opt/game/".
        const std::u16string folder = platform::utf8ToUtf16(context_.launcherPath.parent_path().string() + "/");
        context_.createDesktopIcon(target, s.shortcutName, folder, u"Play Vantorel");
    }
    SkinPictures& pictures = context_.pictures;
    if (!pictures.LoadPack())
        return StartupFailure{}; // a missing or damaged image pack ends the program without a word
    const QImage skin = pictures.packImage(kSkinImage);
    // The size must be final before the move below, which centres by it: a skin of 800 x 600 on a
    // free area of 1920 x 1040 at the origin goes to 959 - 399 = 560 and 519 - 299 = 220.
    setFixedSize(skin.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    skin_ = premultipliedSkin(skin);
    // The doubled skin is taken only at exactly twice the size, 1600 x 1200 for a skin of 800 x
    // 600. A null or odd-sized one leaves skinDoubled_ null, and paintEvent then scales the single
    // skin.
    if (const QImage doubled = pictures.packImageDoubled(kSkinImage); doubled.size() == skin.size() * 2) {
        skinDoubled_ = premultipliedSkin(doubled);
        // paintEvent compares this ratio with the window's to tell whether the skin has to be
        // scaled.
        skinDoubled_.setDevicePixelRatio(2);
    }
    // A layered window takes no presses where its pixels are fully transparent.
    region_ = alphaRuns(skin, false);
    setMask(region_);
    return std::nullopt;
}

// The order follows what each step reads. createControls takes only the layout's named pictures,
// so it can run before LoadPack; shapeWindow needs the controls and the pack's skin; buildDragMask
// needs the controls' final geometry, tags and visibility. A returned failure leaves the later
// steps undone.
std::optional<StartupFailure> TMainForm::createForeground() {
    setGeometry(0, 0, kFormWidth, kFormHeight);
    installAccessibility();
    createControls();
    if (!context_.pictures.LoadPack())
        return StartupFailure{};
    if (FontInstallation fonts = InstallFonts(context_.resources); fonts.failure)
        return fonts.failure;
    // The flag is up only around this first ApplyLanguage, so a later change of language does not
    // find it set. Strips left pending here are picked up by paintEvent.
    deferStartStrips_ = true;
    languageBase_ = context_.languageBase;
    ApplyLanguage(u"");
    deferStartStrips_ = false;
    shapeWindow();
    // White is the foreground's see-through colour, yet it never paints white of its own:
    // it paints no face colour, and under its controls lies the skin.
    if (context_.makeTaskbar)
        taskbar_ = context_.makeTaskbar();
    // The context may supply no taskbar maker, so taskbar_ can be null.
    if (taskbar_)
        taskbar_->SetProgressState(engine::TaskbarState::NoProgress);
    // While Start is disabled the Enter key does not reach it either, because keyPressEvent asks
    // Enabled() first.
    StartBtn->SetEnabled(false);
    FullCheckBtn->SetEnabled(false);
    buildDragMask();
    if (!context_.startFirstRun)
        return std::nullopt;
    // Settings no run can use end the program before its window opens.
    if (const auto refused = engine::settingsFailure(runSettings(false, context_.settings.backup)))
        return StartupFailure{{engine::failureMessage(*refused, messages_)},
                              engine::failureRow(refused->fault).exitStatus};
    // The first run starts once the window has painted its first frame: its check and its
    // transfers would otherwise take the processors from the first paint.
    firstRunPending_ = true;
    // Covers a window that gets no paint in time. Paint and timer both lead to startFirstRun, and
    // whichever comes second finds nothing pending. With the form as its context object, the timer
    // does not fire after the form is gone.
    QTimer::singleShot(context_.firstRunFallback, this, [this] { startFirstRun(); });
    return std::nullopt;
}

void TMainForm::startFirstRun() {
    if (!firstRunPending_)
        return;
    // Cleared before the run starts, because several calls may be queued: each paint while the run
    // is pending adds one, and the fallback timer another. An exception from startRun therefore
    // does not lead to a second try.
    firstRunPending_ = false;
    guarded([this] { startRun(false, context_.settings.backup); });
}

// Builds the controls from the layout table, then looks up the named ones and connects the
// buttons. The look-ups come after the loop because they search controls_, which the loop fills.
void TMainForm::createControls() {
    SkinPictures& pictures = context_.pictures;
    // Qt puts a new child above its earlier siblings, so the order of the table is also the
    // stacking order: a control listed before the background would be covered by it.
    for (const ControlSpec& spec : layoutControls()) {
        const std::string stem(spec.pictures);
        QWidget* w = nullptr;
        switch (spec.kind) {
        case ControlKind::Image: {
            auto* image = new controls::TImage(this);
            image->SetAutoSize(true);
            // Presses on the skin behind the controls reach the form and its drag mask.
            image->setAttribute(Qt::WA_TransparentForMouseEvents);
            // shapeWindow uses this pointer without a check, so the layout has to contain an Image
            // control; of several, the last would be kept.
            background = image;
            w = image;
            break;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new controls::TALProgressBar(this);
            bar->setGeometry(spec.left, spec.top, spec.width, spec.height);
            // A bar without a picture stem gets no pictures but still gets its range and offsets.
            if (!stem.empty()) {
                bar->SetBackground(pictures.layoutPicture(stem, "BACKGROUND"));
                bar->SetBar(pictures.layoutPicture(stem, "BAR"));
                bar->SetPeak(pictures.layoutPicture(stem, "PEAK"));
                bar->SetDecoration(pictures.layoutPicture(stem, "DECORATION"));
                if (pictures.doubled())
                    bar->SetDoubled({pictures.layoutPictureDoubled(stem, "BACKGROUND"),
                                     pictures.layoutPictureDoubled(stem, "BAR"),
                                     pictures.layoutPictureDoubled(stem, "PEAK"),
                                     pictures.layoutPictureDoubled(stem, "DECORATION")});
            }
            bar->SetPeakX(skin::PeakX);
            bar->SetPeakY(skin::PeakY);
            bar->SetDecorX(skin::DecorX);
            bar->SetDecorY(skin::DecorY);
            bar->SetMax(100);
            w = bar;
            break;
        }
        case ControlKind::ImageButton: {
            auto* button = new controls::TImgBtn(this);
            button->setObjectName(QString::fromUtf8(spec.name.data(), static_cast<qsizetype>(spec.name.size())));
            button->setGeometry(spec.left, spec.top, spec.width, spec.height);
            button->SetAutoSize(true);
            if (spec.name == "StartBtn") {
                button->SetFramesCount(60);
                button->SetInterval(30);
            }
            if (!stem.empty()) {
                // Without doubled forms layoutPictureDoubled returns a null image, so the pair can
                // be passed on without asking doubled() as the bar does.
                const auto set = [&](controls::TPicture& target, const char* picture) {
                    target.setPng(pictures.layoutPicture(stem, picture), pictures.layoutPictureDoubled(stem, picture));
                };
                set(button->UpPict(), "UP");
                set(button->OverPict(), "OVER");
                set(button->DownPict(), "DOWN");
                set(button->DisPict(), "DIS");
            }
            button->SetEnabled(spec.enabled);
            w = button;
            break;
        }
        case ControlKind::Label: {
            auto* label = new StatusLabel(this);
            // The status line sits on the file bar, the size line under the total bar.
            label->setAlignment(spec.name == "lblStatus" ? Qt::AlignLeft | Qt::AlignBottom
                                                         : Qt::AlignLeft | Qt::AlignTop);
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor::fromRgb(kLabelColour));
            label->setPalette(palette);
            QFont font(QString::fromLatin1(kInitialFace));
            // A size in pixels, unlike one in points, does not change with the screen's dots per
            // inch, so the text keeps its proportion to the fixed layout.
            font.setPixelSize(kLabelFontHeight);
            label->setFont(font);
            if (spec.name == "lblStatus")
                label->setCaption(QStringLiteral("Loading..."));
            w = label;
            break;
        }
        case ControlKind::Panel:
            w = new QWidget(this);
            break;
        }
        // control() finds a control by this name and returns the first match, so names in the
        // table must be unique.
        w->setObjectName(QString::fromUtf8(spec.name.data(), static_cast<qsizetype>(spec.name.size())));
        // Buttons got their geometry and enabled state in their own case, the latter through
        // SetEnabled of TImgBtn rather than QWidget's setEnabled.
        if (spec.kind != ControlKind::ImageButton) {
            w->setGeometry(spec.left, spec.top, spec.width, spec.height);
            w->setEnabled(spec.enabled);
        }
        SetTag(w, spec.tag);
        w->setVisible(spec.visible);
        controls_.push_back(w);
    }
    // These casts are unchecked: the name must exist in the layout table with the kind its pointer
    // expects. A control renamed or given another kind there has to be changed here as well, since
    // several pointers are used right below.
    file_progress = static_cast<controls::TALProgressBar*>(control("file_progress"));
    CloseBtn = static_cast<controls::TImgBtn*>(control("CloseBtn"));
    total_progress = static_cast<controls::TALProgressBar*>(control("total_progress"));
    MinBtn = static_cast<controls::TImgBtn*>(control("MinBtn"));
    WebsiteBtn = static_cast<controls::TImgBtn*>(control("WebsiteBtn"));
    ForumBtn = static_cast<controls::TImgBtn*>(control("ForumBtn"));
    FbBtn = static_cast<controls::TImgBtn*>(control("FbBtn"));
    CpBtn = static_cast<controls::TImgBtn*>(control("CpBtn"));
    downloadStatus = static_cast<StatusLabel*>(control("downloadStatus"));
    StartBtn = static_cast<controls::TImgBtn*>(control("StartBtn"));
    FullCheckBtn = static_cast<controls::TImgBtn*>(control("FullCheckBtn"));
    lblStatus = static_cast<StatusLabel*>(control("lblStatus"));
    engBtn = static_cast<controls::TImgBtn*>(control("engBtn"));
    secondlangBtn = static_cast<controls::TImgBtn*>(control("secondlangBtn"));
    speedStatus = static_cast<StatusLabel*>(control("speedStatus"));
    LbBtn = static_cast<controls::TImgBtn*>(control("LbBtn"));
    Panel1 = control("Panel1");
    file_progress->setAccessibleName(QStringLiteral("File progress"));
    total_progress->setAccessibleName(QStringLiteral("Total progress"));
    // In milliseconds: a caption that comes 3 seconds after the last announced one is shown but
    // not announced, one that comes after 12 seconds is.
    downloadStatus->setAnnounceInterval(10000);

    // Each click goes through guarded(), so an exception from a handler is shown instead of
    // passing into Qt's event loop, which does not support that. The form is the connection's
    // context, which ends the connection with it.
    const auto on = [this](controls::TImgBtn* button, void (TMainForm::*handler)()) {
        connect(button, &controls::TImage::clicked, this, [this, handler] { guarded([&] { (this->*handler)(); }); });
    };
    on(CloseBtn, &TMainForm::CloseBtnClick);
    on(MinBtn, &TMainForm::MinBtnClick);
    on(WebsiteBtn, &TMainForm::WebsiteBtnClick);
    on(ForumBtn, &TMainForm::ForumBtnClick);
    on(FbBtn, &TMainForm::FbBtnClick);
    on(CpBtn, &TMainForm::CpBtnClick);
    on(StartBtn, &TMainForm::StartBtnClick);
    on(FullCheckBtn, &TMainForm::FullCheckBtnClick);
    on(engBtn, &TMainForm::engBtnClick);
    on(secondlangBtn, &TMainForm::secondlangBtnClick);
    on(LbBtn, &TMainForm::LbBtnClick);
    describeButtons();
}

void TMainForm::describeButtons() {
    // Tab goes through the buttons as the eye reads them: the links, Start, Full check,
    // then the window's own buttons.
    const std::pair<controls::TImgBtn*, const char*> order[] = {
        {WebsiteBtn, "Web site"},  {ForumBtn, "Forum"},
        {FbBtn, "Community page"}, {CpBtn, "Donations"},
        {StartBtn, "Start"},       {FullCheckBtn, "Full check"},
        {MinBtn, "Minimise"},      {CloseBtn, "Close"},
        {engBtn, "English"},       {secondlangBtn, "Portugu\xC3\xAAs"},
        {LbBtn, "Ranking"},
    };
    // setTabOrder links one pair at a time, so the calls must follow the list: (Web site, Forum),
    // then (Forum, Community page), and so on. The first button has no predecessor, and the eleven
    // buttons make ten calls.
    QWidget* previous = nullptr;
    for (const auto& [button, name] : order) {
        // The buttons show pictures, so a screen reader needs this name. The bytes C3 AA are one
        // letter in UTF-8, hence fromUtf8.
        button->setAccessibleName(QString::fromUtf8(name));
        if (previous != nullptr)
            QWidget::setTabOrder(previous, button);
        previous = button;
    }
    // Tooltips in the skin's colours: night blue, light grey text.
    QPalette tips = QToolTip::palette();
    tips.setColor(QPalette::ToolTipBase, QColor(0x14, 0x1C, 0x2E));
    tips.setColor(QPalette::ToolTipText, QColor::fromRgb(kLabelColour));
    tips.setColor(QPalette::Window, QColor(0x14, 0x1C, 0x2E));
    tips.setColor(QPalette::WindowText, QColor::fromRgb(kLabelColour));
    // This palette belongs to the application's tooltips as a whole, not just to those of this
    // form.
    QToolTip::setPalette(tips);
}

// Puts the skin behind the controls and cuts the window's mask from Panel1 and the visible
// controls. The mask is a snapshot: a control shown, hidden or moved later, or a button whose
// picture changes shape, is reflected only after another call.
void TMainForm::shapeWindow() {
    background->Picture().setPng(context_.pictures.packImage(kSkinImage),
                                 context_.pictures.packImageDoubled(kSkinImage));
    std::vector<RegionControl> parts;
    for (QWidget* w : controls_) {
        // isVisibleTo(this) is asked because isVisible() is false for every child until the form
        // itself is on the screen, and this runs during construction.
        if (w == background || !w->isVisibleTo(this))
            continue;
        RegionControl part{w->geometry()};
        if (auto* button = dynamic_cast<controls::TImgBtn*>(w)) {
            // This points into the button's own picture, so no button may change its picture
            // before foregroundRegion has read the parts. Controls other than buttons contribute
            // their rectangle alone.
            part.picture = &button->Picture().image();
            part.png = button->Picture().isPng();
        }
        parts.push_back(part);
    }
    region_ = foregroundRegion(Panel1->geometry(), parts);
    setMask(region_);
}

// Gathers the rectangles of visible controls with a Tag other than 0, leaving out buttons, which
// handle their own presses. The mask has the form's size and one byte for each pixel, which
// mousePressEvent reads at the pressed point, so tags and visibility must be set before this runs.
void TMainForm::buildDragMask() {
    std::vector<QRect> areas;
    for (QWidget* w : controls_)
        if (w->isVisibleTo(this) && Tag(w) != 0 && dynamic_cast<controls::TImgBtn*>(w) == nullptr)
            areas.push_back(w->geometry());
    dragMask_ = ui::dragMask(size(), areas);
}

// Returns null for an unknown name.
QWidget* TMainForm::control(const std::string& name) const {
    for (QWidget* w : controls_)
        if (w->objectName().toStdString() == name)
            return w;
    return nullptr;
}

// The tag is a dynamic property; a widget that was never given one has an invalid value, which
// reads as 0.
int TMainForm::Tag(const QWidget* control) { return control->property("Tag").toInt(); }

void TMainForm::SetTag(QWidget* control, int tag) { control->setProperty("Tag", tag); }

// Runs the handler and hands a std::exception to ShowException, after which the form goes on. What
// the handler changed before it threw stays changed.
template <typename F> void TMainForm::guarded(F&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(e.what());
    }
}

// Painting also serves as the signal that the window is on its way to the screen: the foreground's
// paint releases the postponed decoding and the first run, and the backdrop's draws the skin. The
// foreground draws nothing here, as its background control shows the skin.
void TMainForm::paintEvent(QPaintEvent*) {
    // startStripsScheduled_ keeps further paints from starting a second chain of polling timers,
    // and DecodeLater is needed just once.
    if (!backdrop_ && startStripsPending_ && !startStripsScheduled_) {
        // What the first paint does not show is decoded once it is on the screen, and comes
        // when it is ready.
        startStripsScheduled_ = true;
        context_.pictures.DecodeLater();
        QTimer::singleShot(0, this, [this] { applyStartStripsOnceDecoded(); });
    }
    // Queued instead of called, so the run starts only after this paint event has returned to the
    // event loop.
    if (!backdrop_ && firstRunPending_)
        QTimer::singleShot(0, this, [this] { startFirstRun(); });
    if (!backdrop_ || skin_.isNull())
        return;
    QPainter painter(this);
    // Source copies the skin's pixels together with their alpha. The default mode would blend them
    // with what is already there: a half-transparent pixel over another gives 75 % cover instead
    // of 50 %.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const double ratio = devicePixelRatioF();
    // At a ratio of 1.25 the single skin is scaled up, at 1.5 the doubled one is scaled down, and
    // at 2 the doubled one fits pixel for pixel. Without a doubled skin the single one serves
    // every ratio.
    const QImage& skin = ratio >= 1.5 && !skinDoubled_.isNull() ? skinDoubled_ : skin_;
    if (skin.devicePixelRatio() != ratio)
        painter.setRenderHint(QPainter::SmoothPixmapTransform); // scaled smoothly from the nearest
    painter.drawImage(QRectF(0, 0, width(), height()), skin);
}

// Asks again by timer instead of waiting, because taking the pictures before they are decoded
// would block the window thread. The chain ends when the strips are ready or are no longer
// pending.
void TMainForm::applyStartStripsOnceDecoded() {
    if (!startStripsPending_)
        return;
    if (!context_.pictures.laterDecoded()) {
        QTimer::singleShot(kStripsPollMs, this, [this] { applyStartStripsOnceDecoded(); });
        return;
    }
    guarded([this] { applyDeferredStartStrips(); });
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    // An ignored press would go on to the parent: from the foreground it would reach the backdrop,
    // which can be dragged at any point, and the drag mask would have no effect.
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled())
        return;
    bool drag = backdrop_;
    if (!backdrop_) {
        const QPoint at = event->position().toPoint();
        // valid() must come first, since constScanLine may only be asked for a row inside the
        // mask; a point outside it, or a mask not yet built, means no drag.
        drag = dragMask_.valid(at) && dragMask_.constScanLine(at.y())[at.x()] != 0;
    }
    if (!drag)
        return;
    // The foreground is a child, so it is the top-level window that has to move.
    QWidget* top = window();
    if (QWindow* handle = top->windowHandle(); handle != nullptr && handle->startSystemMove())
        return;
    // No window manager to move it: follow the pointer until the button is released.
    dragging_ = true;
    // Keeps the grabbed point under the pointer: pressed at (500, 300) with the window at (400,
    // 250) the offset is (100, 50), and a pointer at (520, 310) then puts the window at (420,
    // 260).
    dragOffset_ = event->globalPosition().toPoint() - top->pos();
}

void TMainForm::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_)
        window()->move(event->globalPosition().toPoint() - dragOffset_);
}

void TMainForm::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag leaves it going.
    if (event->button() == Qt::LeftButton)
        dragging_ = false;
}

void TMainForm::keyPressEvent(QKeyEvent* event) {
    // Enter on the number pad arrives with the keypad modifier, which would fail the comparison
    // with NoModifier below.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F4 && modifiers == Qt::AltModifier) {
        CloseBtnClick();
        return;
    }
    // A focused button takes Enter itself; here no button has the focus.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier &&
        !event->isAutoRepeat()) {
        // The key can arrive at either form, but only the foreground has a Start button. The
        // backdrop looks for it among its direct children and finds null while there is none.
        TMainForm* foreground = backdrop_ ? findChild<TMainForm*>(QString(), Qt::FindDirectChildrenOnly) : this;
        // A disabled Start takes no Enter; the key then goes on to QWidget like one not handled
        // here. The null check covers a foreground whose set-up ended before its controls were
        // made.
        if (foreground != nullptr && foreground->StartBtn != nullptr && foreground->StartBtn->Enabled()) {
            foreground->StartBtn->Click();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// spontaneous() is true for a close that comes from the window system and false for close() called
// in the program, so CloseBtnClick does not run for the latter.
void TMainForm::closeEvent(QCloseEvent* event) {
    // A close asked for by the window manager (its close button, Alt+F4) ends the program,
    // even during a run, as Close does. Start closes the window itself.
    if (backdrop_ && event->spontaneous())
        CloseBtnClick();
    QWidget::closeEvent(event);
}

} // namespace vantorel::ui
