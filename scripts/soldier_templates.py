#!/usr/bin/env python3
# Writes the soldier's ragdoll, enemy and playground templates from the generated
# soldier's skeleton (tools/assetgen/soldier.cpp): one ragdoll bone per skeleton bone with
# the same name, a body and box collider per part, the cut boxes of the limbs. Run it
# after changing the soldier's bones or parts; the output is checked in.
import re
import json
bones = [
 ("Hips",None,(0,1.0,0)),("Spine","Hips",(0,1.12,0)),("Chest","Spine",(0,1.3,0)),
 ("Neck","Chest",(0,1.5,0)),("Head","Neck",(0,1.58,0)),
 ("LeftUpperArm","Chest",(0.22,1.45,0)),("LeftLowerArm","LeftUpperArm",(0.24,1.17,0)),("LeftHand","LeftLowerArm",(0.25,0.92,0)),
 ("RightUpperArm","Chest",(-0.22,1.45,0)),("RightLowerArm","RightUpperArm",(-0.24,1.17,0)),("RightHand","RightLowerArm",(-0.25,0.92,0)),
 ("LeftUpperLeg","Hips",(0.1,0.95,0)),("LeftLowerLeg","LeftUpperLeg",(0.1,0.52,0)),("LeftFoot","LeftLowerLeg",(0.1,0.09,0)),
 ("RightUpperLeg","Hips",(-0.1,0.95,0)),("RightLowerLeg","RightUpperLeg",(-0.1,0.52,0)),("RightFoot","RightLowerLeg",(-0.1,0.09,0)),
]
J={n:j for n,p,j in bones}; P={n:p for n,p,j in bones}
def r(v): return [round(x,4)+0.0 for x in v]
def local(n):
    j=J[n]; p=P[n]
    if p is None: return r(j)
    q=J[p]; return r([j[i]-q[i] for i in range(3)])
# collider (size, world centre) per bone; None: no body
parts = {
 "Hips":((0.34,0.16,0.2),(0,0.98,0),12),"Spine":((0.34,0.2,0.2),(0,1.18,0),8),
 "Chest":((0.4,0.24,0.24),(0,1.38,0),12),"Head":((0.2,0.22,0.22),(0,1.69,0.01),5),
 "LeftUpperArm":((0.1,0.28,0.11),(0.23,1.31,0),2.5),"LeftLowerArm":((0.09,0.25,0.1),(0.245,1.045,0),1.5),
 "LeftHand":((0.08,0.12,0.06),(0.25,0.86,0),0.5),
 "LeftUpperLeg":((0.14,0.43,0.15),(0.1,0.735,0),6),"LeftLowerLeg":((0.12,0.42,0.13),(0.1,0.31,0),4),
 "LeftFoot":((0.12,0.09,0.24),(0.1,0.045,0.04),1),
}
# Limb colliders a little inside their parts, and clear of the part above them, so a
# cut-off limb does not start inside the body it came from.
for k in list(parts):
    s,c,m=parts[k]
    if k in ("Hips","Spine","Chest"): continue
    parts[k]=((s[0]*0.8,s[1]*0.85,s[2]*0.8),c,m)
parts["LeftUpperArm"]=((0.075,0.24,0.09),(0.245,1.31,0),2.5)
parts["LeftUpperLeg"]=((0.11,0.34,0.12),(0.1,0.715,0),6)
for k in list(parts):
    if k.startswith("Left"):
        s,c,m=parts[k]; parts["Right"+k[4:]]=(s,(-c[0],c[1],c[2]),m)
# selection boxes: world ranges (x0,x1,y0,y1,z0,z1), left side; mirrored for the right
boxes = {
 "Head":(-0.13,0.13,1.575,1.85,-0.14,0.14),
 "LeftUpperArm":(0.205,0.30,1.175,1.47,-0.08,0.08),
 "LeftLowerArm":(0.19,0.30,0.915,1.172,-0.08,0.08),
 "LeftHand":(0.2,0.3,0.79,0.925,-0.05,0.05),
 "LeftUpperLeg":(0.06,0.18,0.515,0.96,-0.09,0.09),
 "LeftLowerLeg":(0.035,0.17,0.085,0.525,-0.08,0.08),
 "LeftFoot":(0.03,0.17,-0.01,0.095,-0.09,0.17),
}
for k in list(boxes):
    if k.startswith("Left"):
        x0,x1,y0,y1,z0,z1=boxes[k]; boxes["Right"+k[4:]]=(-x1,-x0,y0,y1,z0,z1)
# The model loads with x negated (glTF is right-handed): the soldier's left is -x here.
J={n:(-j[0],j[1],j[2]) for n,j in J.items()}
parts={n:(s,(-c[0],c[1],c[2]),m) for n,(s,c,m) in parts.items()}
boxes={n:(-b[1],-b[0],b[2],b[3],b[4],b[5]) for n,b in boxes.items()}
limbs = ["Head","LeftUpperArm","LeftLowerArm","LeftHand","RightUpperArm","RightLowerArm","RightHand",
         "LeftUpperLeg","LeftLowerLeg","LeftFoot","RightUpperLeg","RightLowerLeg","RightFoot"]
def body_of(n):  # nearest ancestor with a body
    p=P[n]
    while p and p not in parts: p=P[p]
    return p
def ragdoll_bone(n, hit_locations):
    o={"name":n,"id":n,"layer":11,"position":local(n)}
    comps=[]
    if n in parts:
        s,c,m=parts[n]; j=J[n]
        comps.append({"type":"Rigidbody","mass":m,"isKinematic":True})
        comps.append({"type":"BoxCollider","size":r(s),"center":r([c[i]-j[i] for i in range(3)])})
        pb=body_of(n)
        if pb:
            comps.append({"type":"CharacterJoint","connectedBody":"#%s/Rigidbody"%pb,"anchor":[0,0,0],
                          "axis":[1,0,0],"swingAxis":[0,0,1]})
        if n in limbs:
            comps.append({"type":"JointDismemberPhysics"})
        if hit_locations:
            if n=="Head": comps.append({"type":"KitHitLocation","damageMultiplier":3,"headshot":True})
            elif n!="Hips" and n!="Spine" and n!="Chest": comps.append({"type":"KitHitLocation","damageMultiplier":0.75})
            else: comps.append({"type":"KitHitLocation","damageMultiplier":1})
    if comps: o["components"]=comps
    kids=[b for b,p,j in bones if p==n]
    if kids: o["children"]=[ragdoll_bone(k,hit_locations) for k in kids]
    return o
def anim_bone(n):
    o={"name":n,"position":local(n)}
    if n=="Hips": o["id"]="anim_hips"
    kids=[b for b,p,j in bones if p==n]
    if kids: o["children"]=[anim_bone(k) for k in kids]
    return o
def fragments():
    fr=[{"Name":"ROOT","bone":"#ragdoll","color":[0,0,0,1]}]
    for n in limbs:
        x0,x1,y0,y1,z0,z1=boxes[n]; j=J[n]
        fr.append({"Name":n,"bone":"#"+n,
                   "Position":r([(x0+x1)/2-j[0],(y0+y1)/2-j[1],(z0+z1)/2-j[2]]),
                   "Size":r([x1-x0,y1-y0,z1-z0]),"color":[0.8,0.1,0.1,1]})
    return fr
mats=[{"color":[0.3,0.38,0.22,1]},{"color":[0.85,0.66,0.52,1]},{"color":[0.2,0.22,0.16,1]}]
def ragdoll(hit_locations):
    return {"format":1,"object":{"name":"Soldier Ragdoll","id":"ragdoll","layer":11,
      "components":[{"type":"RagdollDismembermentVisual","Fragments":fragments()}],
      "children":[ragdoll_bone("Hips",hit_locations),
        {"name":"Body","layer":11,"components":[{"type":"SkinnedMeshRenderer","mesh":"models/soldier.gltf#Body",
          "materials":mats,"bones":["#"+b for b,p,j in bones],"rootBone":"#Hips"}]}]}}
def dump(path,obj):
    s=json.dumps(obj,indent=2)
    s=re.sub(r'\[\s*([^\[\]{}]*?)\s*\]', lambda m: '['+re.sub(r'\s*\n\s*',' ',m.group(1))+']', s)
    open(path,"w").write(s+"\n")
import os
base=os.path.join(os.path.dirname(os.path.abspath(__file__)),"..","content","templates")+"/"
dump(base+"npc/soldier_ragdoll.json",ragdoll(True))
animated={"name":"Animated","components":[{"type":"ClipPlayer","clip":"models/soldier.gltf#idle","playOnActivate":True,"loop":True}],
          "children":[anim_bone("Hips")]}
enemy={"format":1,"object":{"name":"Soldier","layer":11,"components":[
  {"type":"NavigationAgent","speed":6,"acceleration":60,"radius":0.4,"height":1.8},
  {"type":"CapsuleCollider","radius":0.35,"height":1.8,"center":[0,0.9,0]},
  {"type":"KitDamageReceiver","hitPoints":100},
  {"type":"KitNpcAttack","range":60,"inaccuracy":2,"damage":10,"burstSize":3,"fireRate":0.12,"impulse":3,
   "muzzleFlash":"#flash","flashTime":0.05,"fireSound":"sounds/shot_rifle.wav","fireVolume":0.9},
  {"type":"CharacterRagdollPhysics","RagdollTemplate":"templates/npc/soldier_ragdoll.json","RagdollRootBonePath":"Hips",
   "AnimatorRootBone":"#anim_hips","DisableCollidersWhenKinematic":False},
  {"type":"KitCharacterRagdollLink"},
  {"type":"CollisionDismembermentPhysics"}],
  "children":[animated,{"name":"Muzzle Flash","id":"flash","active":False,"position":[0.2,1.45,0.55]}]}}
dump(base+"npc/soldier_ragdoll_enemy.json",enemy)
play={"format":1,"object":{"name":"Mesh Soldier","layer":11,"components":[
  {"type":"CapsuleCollider","radius":0.35,"height":1.8,"center":[0,0.9,0]},
  {"type":"CharacterRagdollPhysics","RagdollTemplate":"templates/npc/soldier_ragdoll.json","RagdollRootBonePath":"Hips",
   "AnimatorRootBone":"#anim_hips"},
  {"type":"KitDamageReceiver","hitPoints":100},
  {"type":"KitCharacterRagdollLink"},
  {"type":"CollisionDismembermentPhysics"},
  {"type":"DismemberPointerController","Ragdoll":"#self/CharacterRagdollPhysics","Dismemberment":"#self/CollisionDismembermentPhysics",
   "CutLimb":"LeftUpperArm","RagdollKey":"R","CutKey":"C"}],
  "id":"self","children":[animated]}}
dump(base+"playground/mesh_soldier.json",play)
