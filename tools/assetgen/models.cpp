// Static models: terrain, buildings, cover, trees, rocks, weapons, pickups and the
// first-person arms.
#include <cmath>

#include "tools/assetgen/generators.h"
#include "tools/assetgen/gltf.h"

namespace assetgen {

using engine::kPi;

namespace {

// Builds scenery, weapons, pickups and the animated first-person arms from simple primitives and
// writes them as glTF models. A builder fills one Mesh per material, pairs it with an index into
// its material list and hands both to saveStatic, which goes through save to the Output record.
// The arms call save directly because they need a node tree and clips. Placement goes through at,
// with angles in degrees; a centred primitive is raised by half its height to stand on y 0. One
// random generator runs through the buildings and then the props, so their call order affects the
// written bytes.
GltfMaterial mat(const std::string& name, float r, float g, float b,
                 const std::string& texture = {}, float a = 1) {
    GltfMaterial m;
    m.name = name;
    m.color[0] = r, m.color[1] = g, m.color[2] = b, m.color[3] = a;
    m.texture = texture;
    return m;
}

// The product turns about z first, then x, then y, and Place scales before it rotates, so scale
// factors belong to the primitive's own axes. Cylinders are built along y: {90, 0, 0} lays one
// along z, as for gun barrels, and {0, 0, 90} lays one along x, as for sandbags.
Place at(Vector3 p, Vector3 euler = {}, Vector3 s = {1, 1, 1}) {
    // glTF turns are right-handed; these props only need a yaw or a tilt.
    Quaternion q = Quaternion::fromAxisAngle(euler.y, {0, 1, 0}) *
                   Quaternion::fromAxisAngle(euler.x, {1, 0, 0}) *
                   Quaternion::fromAxisAngle(euler.z, {0, 0, 1});
    return {p, q, s};
}

// One document can yield several file names, so each name that write returns is recorded.
void save(Output& out, const GltfDocument& d, const std::string& name) {
    for (const std::string& f : d.write(out.folder("models"), name)) out.record("model", f);
}

// The number in each primitive indexes `mats`, so the two lists in a call must be changed
// together: reordering the materials alone would recolour the meshes.
void saveStatic(Output& out, const std::string& name, std::vector<GltfMaterial> mats,
                std::vector<GltfPrimitive> prims) {
    save(out, staticModel(name, std::move(mats), std::move(prims)), name);
}

// ---- Ground --------------------------------------------------------------------------

// Rolling hills that repeat every 40 m, so tiles placed side by side meet seamlessly.
float hills(float x, float z) {
    // One full turn per 40 m. The waves below use whole multiples of k (1, 2 and 3), which is what
    // makes them repeat at 40 m; a fractional multiple would open a step at the tile edge.
    float k = 2 * kPi / 40.0f;
    // The two amplitudes add up to 0.85, so heights stay within 0.85 m of zero. The 1.3 only
    // shifts the second wave and leaves its period alone.
    return 0.6f * std::sin(x * k) * std::cos(z * k) +
           0.25f * std::sin(2 * x * k + 1.3f) * std::sin(3 * z * k);
}

void terrain(Output& out) {
    Mesh ground;
    // The size must equal the period of hills. For edge normals heightGrid samples half a cell
    // outside the tile (40 / 32 / 2 = 0.625 m), and periodic heights make those normals agree with
    // the neighbour's too. Eight texture repeats give one per 5 m, and a whole number keeps the
    // texture continuous across tiles.
    heightGrid(ground, 40, 32, 8, hills);
    saveStatic(out, "terrain_hills", {mat("Ground", 1, 1, 1, "../textures/ground.png")},
               {{ground, 0}});
    Mesh flat;
    // Same size and texture repeat as the hills, so the ground texture keeps its scale; a flat
    // surface needs fewer cells.
    heightGrid(flat, 40, 8, 8, [](float, float) { return 0.0f; });
    saveStatic(out, "terrain_flat", {mat("Ground", 1, 1, 1, "../textures/ground.png")},
               {{flat, 0}});
}

// ---- Buildings -----------------------------------------------------------------------

void building(Output& out, const std::string& name, float width, float depth, int floors,
              Rng& rng) {
    float storey = 3.0f, t = 0.25f, height = storey * floors;
    Mesh walls, trim, roof, glass;
    // Lays out one wall's openings in the wall's own metres, from its start corner. The result
    // depends only on the arguments and the floor count, so the later call for the glass gets the
    // same rectangles as the front wall. Doors start at y 0 and windows at 1.0 or higher, which is
    // how the glass loop tells them apart.
    auto openings = [&](float length, bool door) {
        std::vector<std::array<float, 4>> o;
        // About one window per 3 m, rounded down, but at least one so that the spacing never
        // divides by zero. A 10 m wall gets 3 windows, 3.33 m apart, centred at 1.67, 5 and 8.33.
        int windows = std::max(1, int(length / 3.0f));
        float spacing = length / windows;
        for (int f = 0; f < floors; ++f)
            for (int w = 0; w < windows; ++w) {
                float cx = spacing * (w + 0.5f);
                // The door replaces the window of one ground-floor slot; integer division picks
                // slot 1 of 3, or slot 0 when there is just one.
                if (door && f == 0 && w == windows / 2) {
                    o.push_back({cx - 0.6f, cx + 0.6f, 0.0f, 2.2f});
                    continue;
                }
                // The sill is 1 m above the storey's base and the top 2.2 m, so on the second
                // floor the opening spans 4.0 to 5.2.
                o.push_back({cx - 0.55f, cx + 0.55f, f * storey + 1.0f, f * storey + 2.2f});
            }
        return o;
    };
    float hw = width * 0.5f, hd = depth * 0.5f;
    // Front (+z) has the door; the walls run counter-clockwise seen from above.
    wallWithOpenings(walls, width, height, t, openings(width, true), at({-hw, 0, hd}));
    // The back wall gets a door about half the time. This is the one random draw a building makes,
    // and adding another would shift the numbers used by later buildings and the sandbags.
    wallWithOpenings(walls, width, height, t, openings(width, rng.value() < 0.5f),
                     at({hw, 0, -hd}, {0, 180, 0}));
    // A yaw of 90 degrees turns the wall's +x into -z, so this wall starts at the front corner and
    // runs to the back; the opposite wall uses -90 and runs from back to front.
    wallWithOpenings(walls, depth, height, t, openings(depth, false), at({hw, 0, hd}, {0, 90, 0}));
    wallWithOpenings(walls, depth, height, t, openings(depth, false),
                     at({-hw, 0, -hd}, {0, -90, 0}));
    box(walls, {width, 0.1f, depth}, at({0, 0.05f, 0}));  // floor
    // Storey 0 already has its floor, so slabs start at 1. A slab reaches 0.1 m either side of the
    // storey line, clear of the window tops below and the sills above.
    for (int f = 1; f < floors; ++f)
        box(walls, {width - t, 0.2f, depth - t}, at({0, f * storey, 0}));
    // Half the thickness is added to the height, so the roof rests on the wall tops and overhangs
    // by 0.2 m on each side.
    box(roof, {width + 0.4f, 0.3f, depth + 0.4f}, at({0, height + 0.15f, 0}));
    box(trim, {width + 0.5f, 0.15f, 0.3f}, at({0, height - 0.1f, hd}));
    box(trim, {1.6f, 0.12f, 0.5f}, at({0, 2.45f, hd + 0.2f}));  // door canopy
    // Dark panes set back inside the window openings.
    for (auto& o : openings(width, true))
        if (o[2] > 0.5f)
            box(glass, {o[1] - o[0], o[3] - o[2], 0.02f},
                at({-hw + (o[0] + o[1]) / 2, (o[2] + o[3]) / 2, hd - 0.1f}));
    saveStatic(out, name,
               {mat("Concrete", 0.85f, 0.82f, 0.76f, "../textures/concrete.png"),
                mat("Roof", 0.35f, 0.3f, 0.28f), mat("Trim", 0.55f, 0.5f, 0.45f),
                mat("Glass", 0.15f, 0.2f, 0.25f, {}, 0.7f)},
               {{walls, 0}, {roof, 1}, {trim, 2}, {glass, 3}});
}

// ---- Cover and props ------------------------------------------------------------------

void props(Output& out, Rng& rng) {
    {
        Mesh wall;
        box(wall, {4, 2.2f, 0.35f}, at({0, 1.1f, 0}), 0.5f);
        Mesh cap;
        // The cap's underside is at 2.26 - 0.06 = 2.2, the top of the wall.
        box(cap, {4.1f, 0.12f, 0.45f}, at({0, 2.26f, 0}));
        saveStatic(out, "wall",
                   {mat("Concrete", 0.8f, 0.8f, 0.78f, "../textures/concrete.png"),
                    mat("Cap", 0.6f, 0.6f, 0.6f)},
                   {{wall, 0}, {cap, 1}});
    }
    {
        Mesh crate, frame;
        box(crate, {1, 1, 1}, at({0, 0.5f, 0}));
        // Two heights with four bars each make the eight horizontal edges. Bars centred at 0.48
        // and 0.08 thick reach 0.52, so they stand 0.02 out from the crate's sides at 0.5.
        for (float y : {0.04f, 0.96f})
            for (float s : {-1.0f, 1.0f}) {
                box(frame, {1.04f, 0.08f, 0.08f}, at({0, y, s * 0.48f}));
                box(frame, {0.08f, 0.08f, 1.04f}, at({s * 0.48f, y, 0}));
            }
        for (float x : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f})
                box(frame, {0.08f, 1.0f, 0.08f}, at({x * 0.48f, 0.5f, z * 0.48f}));
        saveStatic(out, "crate",
                   {mat("Wood", 0.72f, 0.55f, 0.32f, "../textures/wood.png"),
                    mat("Frame", 0.45f, 0.32f, 0.18f)},
                   {{crate, 0}, {frame, 1}});
    }
    struct Paint {
        const char* name;
        float r, g, b;
    };
    for (const Paint& paint :
         {Paint{"barrel", 0.2f, 0.35f, 0.6f}, Paint{"barrel_red", 0.7f, 0.15f, 0.1f}}) {
        auto [name, r, g, b] = paint;
        Mesh body, rims;
        cylinder(body, 0.3f, 0.9f, 14, at({0, 0.45f, 0}));
        // The rims use the same 14 sides as the body, so their facets line up and the rim stands
        // out evenly; a different count could let the body's corners poke through.
        for (float y : {0.08f, 0.45f, 0.82f}) cylinder(rims, 0.315f, 0.05f, 14, at({0, y, 0}));
        saveStatic(out, name, {mat("Paint", r, g, b), mat("Steel", 0.4f, 0.4f, 0.42f)},
                   {{body, 0}, {rims, 1}});
    }
    {
        Mesh bags;
        for (int row = 0; row < 3; ++row) {
            // Rows of 4, 4 and 3 bags.
            int count = 4 - (row == 2 ? 1 : 0);
            for (int i = 0; i < count; ++i) {
                // Centres the row on x 0 with bags 0.62 apart, 0.02 more than their length: four
                // bags sit at -0.93, -0.31, 0.31 and 0.93. The odd row moves by 0.1 so its joints
                // don't stack on those below.
                float x = (i - (count - 1) * 0.5f) * 0.62f + (row % 2) * 0.1f;
                // Rows rise by 0.24 while a bag is 0.32 thick, so they sink into each other and
                // leave no gaps. The 1.6 scale acts on z, which the turn about z leaves alone, so
                // it makes the bags deeper and not longer.
                cylinder(bags, 0.16f, 0.6f, 8,
                         at({x, 0.14f + row * 0.24f, rng.range(-0.03f, 0.03f)}, {0, 0, 90},
                            {1, 1, 1.6f}));
            }
        }
        saveStatic(out, "sandbags", {mat("Burlap", 0.62f, 0.55f, 0.4f)}, {{bags, 0}});
    }
    {
        Mesh trunk, leaves;
        cylinder(trunk, 0.18f, 2.0f, 8, at({0, 1.0f, 0}), true, 0.12f);
        // Radii shrink from 1.4 to 1.05 to 0.7 while the bases rise by 1 m. Each cone is 1.8 tall,
        // so it overlaps the next by 0.8 and the trunk's top at 2.0 stays hidden in the lowest.
        for (int i = 0; i < 3; ++i)
            cone(leaves, 1.4f - i * 0.35f, 1.8f, 9, at({0, 1.4f + i * 1.0f, 0}));
        saveStatic(out, "tree_pine",
                   {mat("Bark", 0.4f, 0.27f, 0.15f),
                    mat("Needles", 0.18f, 0.42f, 0.2f, "../textures/foliage.png")},
                   {{trunk, 0}, {leaves, 1}});
    }
    {
        Mesh trunk, crown;
        cylinder(trunk, 0.2f, 2.4f, 8, at({0, 1.2f, 0}), true, 0.14f);
        // A fixed seed of its own keeps the crown's shape independent of how many numbers were
        // drawn from `rng` before it.
        Rng leafRng(77);
        // The crown's half height is 1.5 * 0.85 = 1.275, so it reaches down to about 2.0 and
        // covers the trunk's top at 2.4. The second sphere continues the same random sequence and
        // gets different lumps.
        lumpySphere(crown, 1.5f, 6, 9, 0.15f, leafRng, at({0, 3.3f, 0}, {}, {1, 0.85f, 1}));
        lumpySphere(crown, 0.9f, 5, 8, 0.15f, leafRng, at({0.8f, 2.7f, 0.3f}));
        saveStatic(out, "tree_broadleaf",
                   {mat("Bark", 0.42f, 0.3f, 0.18f),
                    mat("Leaves", 0.3f, 0.55f, 0.22f, "../textures/foliage.png")},
                   {{trunk, 0}, {crown, 1}});
    }
    for (int i = 0; i < 3; ++i) {
        Mesh rock;
        // One seed per rock, so the three differ in shape as well as size and don't affect each
        // other.
        Rng rockRng(100 + static_cast<std::uint32_t>(i));
        // The flattened half height (0.42 for the first rock) is larger than the centre's height
        // (0.3), so the base sinks into the ground and no gap shows under the lumps.
        lumpySphere(rock, 0.6f + i * 0.4f, 5, 8, 0.28f, rockRng,
                    at({0, 0.3f + i * 0.15f, 0}, {}, {1.2f, 0.7f, 1}));
        saveStatic(out, "rock_" + std::to_string(i + 1),
                   {mat("Stone", 0.5f, 0.5f, 0.48f, "../textures/concrete.png")}, {{rock, 0}});
    }
}

// ---- Weapons -------------------------------------------------------------------------
// Models point along +z (the muzzle) with the grip at the origin, so a hand socket holds
// them without offsets.
struct GunShape {
    const char* name;
    // Lengths in metres along the gun, except `magazine`, which is a height, and `bore`, from
    // which the barrel's radius is taken. A zero stock, magazine or scope leaves that part out.
    float barrel, receiver, stock, magazine, scope, bore;
    bool pump, bipod, drum;
    // Grey level of the metal, which also warms the furniture's red.
    float tint;
};

void weapons(Output& out) {
    const GunShape guns[] = {
        {"weapon_pistol", 0.12f, 0.18f, 0.0f, 0.12f, 0, 0.012f, false, false, false, 0.15f},
        {"weapon_smg", 0.18f, 0.32f, 0.18f, 0.22f, 0, 0.013f, false, false, false, 0.2f},
        {"weapon_rifle", 0.42f, 0.42f, 0.3f, 0.2f, 0, 0.012f, false, false, false, 0.28f},
        {"weapon_shotgun", 0.55f, 0.36f, 0.32f, 0.0f, 0, 0.02f, true, false, false, 0.35f},
        {"weapon_sniper", 0.7f, 0.45f, 0.34f, 0.12f, 0.3f, 0.011f, false, true, false, 0.22f},
        {"weapon_machinegun", 0.6f, 0.5f, 0.3f, 0.0f, 0, 0.016f, false, true, true, 0.18f},
    };
    for (const GunShape& g : guns) {
        Mesh metal, furniture;
        // Puts the receiver's back at z -0.05 for any length, so the grip at the origin stays
        // under its rear. Its front is at rz + rl / 2, where the barrel starts: for the rifle rz
        // is 0.16, the front 0.37 and the muzzle 0.79.
        float rl = g.receiver, rz = rl * 0.5f - 0.05f;
        box(metal, {0.05f, 0.08f, rl}, at({0, 0.06f, rz}));                       // receiver
        box(furniture, {0.035f, 0.12f, 0.05f}, at({0, -0.02f, 0}, {-15, 0, 0}));  // grip
        cylinder(metal, g.bore * 1.6f, g.barrel, 8,
                 at({0, 0.08f, rz + rl * 0.5f + g.barrel * 0.5f}, {90, 0, 0}));
        // The stock's front end meets the receiver's back at -0.05 and the rest extends behind it.
        if (g.stock > 0)
            box(furniture, {0.04f, 0.09f, g.stock}, at({0, 0.04f, -0.05f - g.stock * 0.5f}));
        if (g.magazine > 0)
            box(metal, {0.03f, g.magazine, 0.05f},
                at({0, -g.magazine * 0.5f, rz * 0.6f + 0.04f}, {10, 0, 0}));
        // The turn about z lays the drum's axis across the gun, and its top at y 0.03 reaches into
        // the receiver, whose underside is at 0.02.
        if (g.drum) cylinder(metal, 0.07f, 0.06f, 12, at({0.0f, -0.04f, rz}, {0, 0, 90}));
        if (g.pump) box(furniture, {0.045f, 0.05f, 0.16f}, at({0, 0.03f, rz + rl * 0.5f + 0.12f}));
        if (g.scope > 0) {
            cylinder(metal, 0.02f, g.scope, 10, at({0, 0.14f, rz}, {90, 0, 0}));
            // A wider, short ring centred on the front end of the scope's tube.
            cylinder(metal, 0.028f, 0.05f, 10, at({0, 0.14f, rz + g.scope * 0.5f}, {90, 0, 0}));
        }
        // The tilt has the sign of the leg's side, so the tops lean together near the barrel's
        // centre line while the feet spread to about 0.05 on either side.
        if (g.bipod)
            for (float s : {-1.0f, 1.0f})
                box(metal, {0.012f, 0.16f, 0.012f},
                    at({s * 0.03f, 0.0f, rz + rl * 0.5f + g.barrel * 0.6f}, {0, 0, s * 15}));
        box(metal, {0.01f, 0.02f, 0.01f},
            at({0, 0.11f, rz + rl * 0.5f + g.barrel * 0.9f}));  // front sight
        saveStatic(out, g.name,
                   {mat("Metal", g.tint, g.tint, g.tint + 0.02f),
                    mat("Furniture", 0.25f + g.tint * 0.5f, 0.2f, 0.14f)},
                   {{metal, 0}, {furniture, 1}});
    }
    Mesh body, lever;
    Rng r(5);
    lumpySphere(body, 0.035f, 5, 8, 0.12f, r, at({0, 0, 0}, {}, {1, 1.25f, 1}));
    // The fuse starts at y 0.035, below the body's top at about 0.044, so the two overlap even
    // where the lumps push the body inwards.
    cylinder(lever, 0.012f, 0.03f, 8, at({0, 0.05f, 0}));
    box(lever, {0.01f, 0.06f, 0.012f}, at({0.018f, 0.03f, 0}, {0, 0, -20}));
    cylinder(lever, 0.014f, 0.004f, 8, at({-0.02f, 0.055f, 0}, {0, 0, 90}));  // the pin's ring
    saveStatic(out, "grenade",
               {mat("Casing", 0.25f, 0.32f, 0.18f), mat("Fuse", 0.55f, 0.55f, 0.5f)},
               {{body, 0}, {lever, 1}});
}

// ---- Pickups -------------------------------------------------------------------------

void pickups(Output& out) {
    {
        Mesh bills, band;
        // Bundles are 0.03 thick and 0.032 apart, so their faces never coincide; successive ones
        // are turned by 7 degrees for a loose stack.
        for (int i = 0; i < 4; ++i)
            box(bills, {0.3f, 0.03f, 0.14f}, at({0, 0.015f + i * 0.032f, 0}, {0, i * 7.0f, 0}));
        box(band, {0.06f, 0.135f, 0.145f}, at({0, 0.065f, 0}));
        saveStatic(out, "pickup_cash",
                   {mat("Bills", 0.35f, 0.7f, 0.35f), mat("Band", 0.9f, 0.85f, 0.3f)},
                   {{bills, 0}, {band, 1}});
    }
    {
        Mesh boxMesh, stripe;
        box(boxMesh, {0.6f, 0.3f, 0.35f}, at({0, 0.15f, 0}));
        // Slightly larger than the box in x and z, so the stripe's sides lie just outside the
        // box's and don't flicker against them.
        box(stripe, {0.61f, 0.06f, 0.355f}, at({0, 0.2f, 0}));
        box(boxMesh, {0.2f, 0.04f, 0.04f}, at({0, 0.32f, 0}));  // handle
        saveStatic(out, "pickup_ammo",
                   {mat("Olive", 0.3f, 0.36f, 0.2f), mat("Stripe", 0.9f, 0.75f, 0.1f)},
                   {{boxMesh, 0}, {stripe, 1}});
    }
    {
        Mesh crate, grenade;
        box(crate, {0.5f, 0.25f, 0.35f}, at({0, 0.125f, 0}));
        Rng r(9);
        // The bottoms at about 0.235 dip below the crate's top at 0.25, so the grenades look set
        // into it. They share one generator and so get different lumps.
        for (float x : {-0.1f, 0.1f})
            lumpySphere(grenade, 0.06f, 5, 8, 0.1f, r, at({x, 0.31f, 0}, {}, {1, 1.25f, 1}));
        saveStatic(out, "pickup_grenade",
                   {mat("Crate", 0.35f, 0.3f, 0.2f), mat("Casing", 0.25f, 0.32f, 0.18f)},
                   {{crate, 0}, {grenade, 1}});
    }
}

// ---- First-person arms -----------------------------------------------------------------
// Two sleeved forearms and hands as separate nodes under "Arms", with clips that move
// them: "draw" (raise into view), "fire" (recoil kick), "reload" (left hand drops to the
// magazine and back), "idle" (a slow sway). A "WeaponSocket" node under the right hand
// holds the weapon model.
void arms(Output& out) {
    GltfDocument d;
    d.materials = {mat("Sleeve", 0.3f, 0.36f, 0.22f), mat("Skin", 0.85f, 0.66f, 0.52f),
                   mat("Glove", 0.15f, 0.15f, 0.15f)};
    // Adds one arm mesh to the document and returns its index for the node. The origin lies at the
    // wrist, with the sleeve behind it and the hand towards +z, so turning the node pivots the arm
    // there.
    auto armMesh = [&](const std::string& name) {
        Mesh sleeve, skin, glove;
        box(sleeve, {0.09f, 0.09f, 0.4f}, at({0, 0, -0.2f}));
        box(skin, {0.075f, 0.075f, 0.06f}, at({0, 0, 0.03f}));
        box(glove, {0.08f, 0.05f, 0.1f}, at({0, -0.01f, 0.1f}));
        d.meshes.push_back({name, {{sleeve, 0}, {skin, 1}, {glove, 2}}, {}});
        return static_cast<int>(d.meshes.size() - 1);
    };
    int rootNode = d.addNode({"Arms", -1, {}, {}, {1, 1, 1}, -1, -1});
    // The right arm is at negative x because the model faces +z.
    int right = d.addNode({"RightArm",
                           rootNode,
                           {-0.12f, -0.15f, 0.3f},
                           Quaternion::fromAxisAngle(-5, {0, 1, 0}),
                           {1, 1, 1},
                           armMesh("RightArmMesh"),
                           -1});
    int left = d.addNode({"LeftArm",
                          rootNode,
                          {0.1f, -0.17f, 0.45f},
                          Quaternion::fromAxisAngle(20, {0, 1, 0}),
                          {1, 1, 1},
                          armMesh("LeftArmMesh"),
                          -1});
    // A child of the right arm at the glove's depth, so the weapon follows that arm through the
    // clips without channels of its own.
    d.addNode({"WeaponSocket", right, {0, 0.0f, 0.12f}, {}, {1, 1, 1}, -1, -1});
    // Samples two pose functions at count + 1 evenly spaced times and adds the clip to the
    // document. A pose function takes progress s from 0 to 1 and returns a translation and a
    // rotation.
    auto keys = [&](const std::string& name, float length, int count, auto rightPose,
                    auto leftPose) {
        GltfAnimation a{name, {}};
        GltfChannel rp{right, "translation", {}, {}}, rr{right, "rotation", {}, {}};
        GltfChannel lp{left, "translation", {}, {}}, lr{left, "rotation", {}, {}};
        // The loop includes `count`, so the last key falls exactly on the clip's length.
        for (int k = 0; k <= count; ++k) {
            float t = length * k / count, s = float(k) / count;
            auto [p0, q0] = rightPose(s);
            auto [p1, q1] = leftPose(s);
            // The four channels get the same times, and each time needs three floats in a
            // translation channel or four in a rotation channel, so both must be added in step.
            for (GltfChannel* c : {&rp, &rr, &lp, &lr}) c->times.push_back(t);
            rp.values.insert(rp.values.end(), {p0.x, p0.y, p0.z});
            rr.values.insert(rr.values.end(), {q0.x, q0.y, q0.z, q0.w});
            lp.values.insert(lp.values.end(), {p1.x, p1.y, p1.z});
            lr.values.insert(lr.values.end(), {q1.x, q1.y, q1.z, q1.w});
        }
        a.channels = {rp, rr, lp, lr};
        d.animations.push_back(a);
    };
    // glTF channels replace a node's transform and don't add to it, so the poses below start from
    // these rest values; without them the arms would jump to the root's origin.
    Vector3 rRest = d.nodes[right].translation, lRest = d.nodes[left].translation;
    Quaternion rRot = d.nodes[right].rotation, lRot = d.nodes[left].rotation;
    auto pose = [](Vector3 p, Quaternion q) { return std::pair{p, q}; };
    // A whole sine period makes the first and last poses equal, so the clip loops. The 0.5 phase
    // keeps the arms from moving in lockstep.
    keys(
        "idle", 2.0f, 8,
        [&](float s) {
            return pose(rRest + Vector3{0, 0.005f * std::sin(2 * kPi * s), 0}, rRot);
        },
        [&](float s) {
            return pose(lRest + Vector3{0, 0.005f * std::sin(2 * kPi * s + 0.5f), 0}, lRot);
        });
    keys(
        "draw", 0.5f, 6,
        [&](float s) {
            // The squared term slows the arm as it arrives: 0.3 below rest at the start, 0.075 at
            // half time, 0 at the end. The added turn stands on the left of rRot so that it tilts
            // about the parent's x axis.
            return pose(rRest + Vector3{0, -0.3f * (1 - s) * (1 - s), 0},
                        Quaternion::fromAxisAngle(40 * (1 - s), {1, 0, 0}) * rRot);
        },
        [&](float s) {
            return pose(lRest + Vector3{0, -0.35f * (1 - s), 0}, lRot);
        });
    // The half sine starts and ends at rest and peaks in the middle. An even key count puts a key
    // on that peak (key 2 of 4, at 0.075 s); with an odd count the kick would be cut short.
    keys(
        "fire", 0.15f, 4,
        [&](float s) {
            float k = std::sin(kPi * s);
            return pose(rRest + Vector3{0, 0.01f * k, -0.05f * k},
                        Quaternion::fromAxisAngle(-6 * k, {1, 0, 0}) * rRot);
        },
        [&](float s) {
            float k = std::sin(kPi * s);
            return pose(lRest + Vector3{0, 0.01f * k, -0.04f * k}, lRot);
        });
    // Same half-sine shape as "fire": at 0.75 s the left hand is 0.2 lower and 0.1 further back,
    // and both arms end at rest.
    keys(
        "reload", 1.5f, 12,
        [&](float s) {
            float k = std::sin(kPi * s);
            return pose(rRest + Vector3{0.03f * k, -0.03f * k, 0},
                        Quaternion::fromAxisAngle(25 * k, {0, 0, 1}) * rRot);
        },
        [&](float s) {
            float k = std::sin(kPi * s);
            return pose(lRest + Vector3{-0.05f * k, -0.2f * k, -0.1f * k},
                        Quaternion::fromAxisAngle(-30 * k, {1, 0, 0}) * lRot);
        });
    save(out, d, "fp_arms");
}

}  // namespace

void generateModels(Output& out) {
    // A fixed seed keeps the output repeatable. The buildings draw one number each and the
    // sandbags one per bag, so moving or adding a building changes the sandbags as well.
    Rng rng(2024);
    terrain(out);
    building(out, "building_small", 6, 5, 1, rng);
    building(out, "building_large", 10, 8, 2, rng);
    building(out, "building_tower", 5, 5, 3, rng);
    props(out, rng);
    weapons(out);
    pickups(out);
    arms(out);
}

}  // namespace assetgen
