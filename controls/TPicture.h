#pragma once
// A picture holder: one image, whether it came as a PNG (only PNG content is cut into
// animation frames) or as some other kind of graphic, and a change notification that runs
// after every change of content. Copies share the pixels until one side changes them, so
// assigning a picture costs no pixel copy. Pictures are held with straight alpha, as PNG
// decoders give them: 8-bit formats become Format_ARGB32 (Format_RGB32 without alpha),
// exactly; a premultiplied image is refused unless it is fully opaque.
//
// A picture may also hold its doubled form: the same picture drawn at twice the pixels, for
// screens of device pixel ratio 2. The picture's size, the frames cut from it, the window's
// region and hit tests all follow the picture itself; only painting takes the doubled form.
#include <QImage>

#include <functional>

namespace vantorel::controls {

class TPicture {
public:
    enum class Kind { Empty, Png, Bitmap };
    using ChangeHandler = std::function<void(TPicture& sender)>;

    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    const QImage& image() const { return image_; }
    Kind kind() const { return kind_; }
    bool isEmpty() const { return kind_ == Kind::Empty; }
    bool isPng() const { return kind_ == Kind::Png; }
    int Width() const { return image_.width(); }
    int Height() const { return image_.height(); }
    // The doubled form (device pixel ratio 2, twice the size), or a null image.
    const QImage& doubled() const { return doubled_; }
    // What to paint on a device of `ratio`: the doubled form from 1.5 on when there is one,
    // else the picture. Drawn into the picture's size, it needs scaling unless its device
    // pixel ratio is `ratio`.
    const QImage& forRatio(double ratio) const;

    // Each of these replaces the content and then notifies. A null image empties the picture.
    // An image that cannot be held with straight alpha without loss throws
    // platform::Exception("A premultiplied picture cannot be kept exactly!") and leaves the
    // picture as it was.
    // `doubled` is kept only when it has exactly twice the picture's width and height.
    void setPng(const QImage& image, const QImage& doubled = QImage()) { set(image, Kind::Png, doubled); }
    void setBitmap(const QImage& image) { set(image, Kind::Bitmap); }
    void clear() { set(QImage(), Kind::Empty); }
    // Copies the content of `other` (not its handler).
    void Assign(const TPicture& other);

    // The handler is the picture's only listener; an empty function removes it.
    void setOnChange(ChangeHandler handler) { onChange_ = std::move(handler); }

private:
    void set(const QImage& image, Kind kind, const QImage& doubled = QImage());

    QImage image_;
    QImage doubled_;
    Kind kind_ = Kind::Empty;
    ChangeHandler onChange_;
};

} // namespace vantorel::controls
