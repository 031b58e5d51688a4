/*
 * Compares a grabbed image with a stored PNG pixel by pixel and turns the result into a gtest
 * assertion. matches() first handles the update mode, which writes the reference and compares
 * nothing, then loads the reference and passes both images to diff(). diff() returns a map and a
 * count: a null map means the sizes differ, otherwise the count decides. Failures save the grab
 * for inspection, and a pass writes no image.
 */
#include "ImageCompare.hpp"

#include <QDir>

#include <cstdlib>

namespace corvane::app::testing {

QImage ImageCompare::diff(const QImage& actualIn, const QImage& referenceIn, int tolerance, int& differing) {
    differing = 0;
    if (actualIn.size() != referenceIn.size()) {
        return QImage();
    }
    // Both are brought to one 32-bit format, so that each scan line can be read as an array of
    // QRgb whatever format the grab or the PNG had.
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    const QImage reference = referenceIn.convertToFormat(QImage::Format_ARGB32);
    QImage out(actual.size(), QImage::Format_ARGB32);
    for (int y = 0; y < actual.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(reference.constScanLine(y));
        auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            // Channels are judged one by one, not summed. With a tolerance of 12, red 100 against
            // 112 still matches and 100 against 113 is off; one such channel is enough to count
            // the pixel, and it counts once.
            const bool off = std::abs(qRed(a[x]) - qRed(r[x])) > tolerance ||
                             std::abs(qGreen(a[x]) - qGreen(r[x])) > tolerance ||
                             std::abs(qBlue(a[x]) - qBlue(r[x])) > tolerance ||
                             std::abs(qAlpha(a[x]) - qAlpha(r[x])) > tolerance;
            if (off) {
                ++differing;
                o[x] = qRgb(255, 0, 0);
            } else {
                // A third of each channel, so 255 becomes 85 and the red marks stand out. qRgb
                // sets full alpha, so transparent parts of the grab are opaque in the map.
                o[x] = qRgb(qRed(a[x]) / 3, qGreen(a[x]) / 3, qBlue(a[x]) / 3);
            }
        }
    }
    return out;
}

::testing::AssertionResult ImageCompare::matches(const QImage& actual, const QString& name) const {
    const QString referencePath = QDir(referenceDir).filePath(name + ".png");
    // Only the exact value 1 turns this on. The old reference is overwritten and the assertion
    // succeeds however much the grab has changed.
    if (qEnvironmentVariable("CORVANE_UPDATE_REFERENCES") == "1") {
        QDir().mkpath(referenceDir);
        if (!actual.save(referencePath, "PNG")) {
            return ::testing::AssertionFailure() << "could not write " << referencePath.toStdString();
        }
        return ::testing::AssertionSuccess() << "wrote " << referencePath.toStdString();
    }
    QDir().mkpath(outputDir);
    const QString actualPath = QDir(outputDir).filePath(name + ".png");
    const QImage reference(referencePath);
    if (reference.isNull()) {
        actual.save(actualPath, "PNG");
        return ::testing::AssertionFailure() << "no reference " << referencePath.toStdString()
                                             << " (CORVANE_UPDATE_REFERENCES=1 writes it); the grab is "
                                             << actualPath.toStdString();
    }
    int differing = 0;
    const QImage map = diff(actual, reference, tolerance, differing);
    // The reference did load, so a null map here means unequal sizes; differing is still 0 and
    // says nothing.
    if (map.isNull()) {
        actual.save(actualPath, "PNG");
        return ::testing::AssertionFailure()
               << name.toStdString() << ": the grab is " << actual.width() << "x" << actual.height()
               << ", the reference " << reference.width() << "x" << reference.height() << "; the grab is "
               << actualPath.toStdString();
    }
    // The limit itself passes: with the default of 40, 40 differing pixels match and 41 fail.
    if (differing > maxDifferingPixels) {
        const QString diffPath = QDir(outputDir).filePath(name + ".diff.png");
        actual.save(actualPath, "PNG");
        map.save(diffPath, "PNG");
        return ::testing::AssertionFailure() << name.toStdString() << ": " << differing
                                             << " pixels differ by more than " << tolerance << " (at most "
                                             << maxDifferingPixels << " may); see " << actualPath.toStdString()
                                             << " and " << diffPath.toStdString();
    }
    return ::testing::AssertionSuccess();
}

ImageCompare imageCompare(const char* referenceDir) {
    // Sets only the two folders; tolerance and maxDifferingPixels keep their defaults, which a
    // test may change on the returned value.
    return ImageCompare{QString::fromUtf8(referenceDir), QString::fromUtf8(CORVANE_TEST_OUTPUT)};
}

} // namespace corvane::app::testing
