/*
 * Encodes an image as PNG in memory, and throws std::runtime_error when Qt cannot encode it, as
 * with a null image.
 */
#include "testing/control/PictureFile.hpp"

#include <QBuffer>

namespace corvane::app {

std::string pngBytes(const QImage& picture) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        throw std::runtime_error("the picture could not be encoded as PNG");
    }
    return bytes.toStdString();
}

} // namespace corvane::app
