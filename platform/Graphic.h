#pragma once
// Common base of the pictures the archives hand out: a TDIB, or a TPngImage when the
// picture carries an alpha channel.

class TGraphic {
public:
    virtual ~TGraphic() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
};
