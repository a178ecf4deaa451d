/*
 * Decodes the embedded PNG kRibbonPng with Qt, re-encodes it as BMP into an in-memory buffer, and
 * returns a CButtonPicture built from those bytes and the image size as an IDispatch in `result`.
 */
#include "addin/module/ribbonimage.h"

#include <QBuffer>
#include <QImage>

#include "addin/host/buttonpicture.h"
#include "addin/module/ribbonpng.h"

HRESULT GetRibbonImage(com::Variant* result) {
  if (!result) return E_POINTER;
  QImage image;
  if (!image.loadFromData(kRibbonPng, sizeof kRibbonPng, "PNG")) return E_FAIL;
  QByteArray bitmap;
  QBuffer buffer(&bitmap);
  if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "BMP")) return E_FAIL;
  *result = com::Variant(static_cast<IDispatch*>(
      com::Make<CButtonPicture>(bitmap.toStdString(), image.width(), image.height()).Get()));
  return S_OK;
}
