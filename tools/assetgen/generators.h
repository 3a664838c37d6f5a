// The asset generator's parts and the record of what they wrote.
#pragma once

#include <string>
#include <vector>

namespace assetgen {

struct Output {
    std::string root;  // the output folder
    struct File {
        std::string path;  // relative to root, as content paths name it
        std::string kind;  // "model", "texture", "sound", "voice", "music"
    };
    std::vector<File> files;
    std::string folder(const std::string& sub);  // creates root/sub, returns its path
    void record(const std::string& kind, const std::string& absolutePath);
};

void generateModels(Output& out);    // props, buildings, terrain, weapons, pickups, arms
void generateSoldiers(Output& out);  // the skinned soldier and its colour variants
void generateTextures(Output& out);
void generateSounds(Output& out);  // effects, music loops and the spoken voice lines
void generateBlood(Output& out);   // splash flip-book sheets and stains
void generateHelicopter(Output& out);

}  // namespace assetgen
