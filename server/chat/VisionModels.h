#pragma once

#include <string>
#include <vector>

// Which models take images. A question with an image to any other model goes with the
// text read from the image instead.
class VisionModels {
public:
    // `extra` adds model ids (from --vision-models) to the built-in table.
    explicit VisionModels(std::vector<std::string> extra = {});

    bool takesImages(const std::string &model) const;

private:
    std::vector<std::string> m_extra;
};
