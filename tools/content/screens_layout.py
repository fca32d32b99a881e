import json, copy
P='/work/wt/i10/content/resources/'
gi=json.load(open(P+'Prefabs/UI/GameInterface.json'))

def rt(pos=(0,0), size=(100,100), amin=(0.5,0.5), amax=None, pivot=None, stretch=False):
    r={"type":"RectTransform"}
    if stretch: r.update(stretch=True, sizeDelta=[0,0]); return r
    r["anchorMin"]=list(amin); r["anchorMax"]=list(amax or amin)
    if pivot: r["pivot"]=list(pivot)
    r["anchoredPosition"]=list(pos); r["sizeDelta"]=list(size); return r
def img(color, sprite="round", ray=False, **kw):
    d={"type":"Image","color":color,"sprite":sprite,"raycastTarget":ray}; d.update(kw); return d
def txt(size=40, color="#FFFFFF", text="", bold=True, align="MiddleCenter", wrap=False):
    d={"type":"Text","text":text,"fontSize":size,"color":color,"alignment":align,"wrap":wrap}
    if bold: d["font"]="bold"
    return d
def lab(key, *params): 
    d={"type":"Label","key":key}
    if params: d["parameters"]=list(params)
    return d
def N(name, *comps, children=None, **extra):
    n={"name":name,"components":list(comps)}
    if children: n["children"]=children
    n.update(extra); return n
def text_node(name, key=None, pos=(0,0), size=(400,60), fs=40, color="#FFFFFF", text="", bold=True, wrap=False, align="MiddleCenter"):
    comps=[rt(pos,size), txt(fs,color,text,bold,align,wrap)]
    if key: comps.append(lab(key))
    return N(name,*comps)
def button(name, pos, size, color, label_key=None, fs=44, amin=(0.5,0.5), children=None, sprite="round", tcolor="#FFFFFF"):
    ch=[]
    if label_key: ch.append(text_node("Label", label_key, (0,0), (size[0]-20,size[1]-10), fs, tcolor))
    ch+= children or []
    return N(name, rt(pos,size,amin), img(color, sprite, True), {"type":"Button"}, children=ch)
def glyph(name, ch, pos=(0,0), size=(100,100), fs=70, color="#FFFFFF"):
    return N(name, rt(pos,size), txt(fs,color,ch,False))
def close_x(name="Close", pos=(0,0)):
    return button(name, pos, (96,96), "#E2574C", children=[glyph("X","✖",(0,0),(90,90),48)], sprite="circle")

def popup(name, comp, window_size, window_children, slices_children=None, dim="#0B1226B8", window_color="#FFF7E6"):
    win=N("Window", rt((0,40), window_size), img(window_color,"round"), children=window_children)
    return N(name, rt(stretch=True), {"type":"CanvasGroup"}, img(dim,"round",True), comp, children=[win])

DARK="#2B3550"
# ---------- HUD buttons
def hud_button(name, pos, amin, face_color, children, comps_extra=()):
    return N(name, rt(pos,(132,132),amin), img(face_color,"circle",True), {"type":"Button"}, *comps_extra, children=children)

indicator_dot = lambda name, pos: N(name, rt(pos,(40,40),(1,1)), img("#FF3B4E","circle"), {"type":"Pop","style":"badge"})

settings_btn = hud_button("SettingsButton", (96,-110), (0,1), "#1E2A47D9",
    [glyph("Gear","⚙",(0,0),(120,120),84)], [{"type":"PanelOpener","panel":"Settings"}])
shop_btn = hud_button("ShopButton", (-96,-110), (1,1), "#F2A900",
    [glyph("Dollar","$",(0,4),(120,120),80), indicator_dot("Indicator",(-16,-16))],
    [{"type":"ShopButton","shop":"ShopScreen","indicator":"HUD/ShopButton/Indicator"}])
# vehicles button: little car drawn from shapes
car = lambda name, pos, scale, color: N(name, rt(pos,(100*scale,60*scale)), children=[
    N("Body", rt((0,2*scale),(96*scale,34*scale)), img(color,"round")),
    N("Cabin", rt((-4*scale,22*scale),(56*scale,24*scale)), img(color,"round")),
    N("Window", rt((-4*scale,22*scale),(44*scale,16*scale)), img("#CFE8FF","round")),
    N("WheelL", rt((-28*scale,-14*scale),(24*scale,24*scale)), img("#222222","circle")),
    N("WheelR", rt((28*scale,-14*scale),(24*scale,24*scale)), img("#222222","circle"))])
vehicles_btn = hud_button("VehiclesButton", (96,-430), (0,1), "#3E8EDE",
    [car("Car",(0,6),1.0,"#FFC83D"),
     N("Badge", rt((-18,-18),(60,60),(1,1)), img("#FF3B4E","circle"), {"type":"Counter","style":"badge","label":"HUD/VehiclesButton/Badge/Count"},
       children=[N("Count", rt((0,0),(60,60)), txt(36))]),
     text_node("Caption","vehicles",(0,-92),(220,44),32)],
    [{"type":"VehiclesButton","list":"VehiclesList","counter":"HUD/VehiclesButton/Badge"}])
def booster_btn(name, kind, pos, color, ch):
    return hud_button(name, pos, (1,1), color,
        [glyph("Glyph",ch,(0,0),(120,120),76),
         indicator_dot("Indicator",(-14,-14)),
         N("Time", rt((0,-92),(220,48)), txt(34,"#FFFFFF","")),
        ],
        [{"type":"BoosterButton","booster":kind,"timeLabel":"HUD/%s/Time"%name,"indicator":"HUD/%s/Indicator"%name,"indicatorDelay":1.5}])
time_btn = booster_btn("TimeBoosterButton","Time",(-96,-430),"#8E5BE8","⚡")
coins_btn = booster_btn("CoinsBoosterButton","Coins",(-96,-640),"#2FB36B","⛁")
booster_caption = lambda key,pos: text_node("Caption_"+key, key, pos, (220,40), 28)

# world buttons
def lock_marker(): return N("Locked", rt((-88,0),(70,70)), children=[
    N("Shackle", rt((0,16),(44,44)), img("#6B7280","circle")),
    N("Hole", rt((0,16),(24,24)), img("#F28C28","circle")),
    N("Body", rt((0,-8),(60,42)), img("#FFC83D","round"))])
def world_btn(name, kind, pos, amin):
    p="HUD/"+name
    name_node = text_node("Name", None, (46,34), (196,52), 34)
    name_node["components"].append({"type":"Label"})
    return N(name, rt(pos,(300,170),amin), img("#3E8EDE","round",True), {"type":"Button"},
        {"type":"WorldButton","world":kind,"unlock":p+"/Unlock","move":p+"/Move","locked":p+"/Unlock/Locked","coming":p+"/Coming",
         "icon":p+"/Icon","highlight":p+"/Highlight","priceLabel":p+"/Unlock/Price/Amount","nameLabel":p+"/Name"},
        children=[
          N("Unlock", rt((0,0),(300,170)), img("#F28C28","round"), children=[
              lock_marker(),
              N("Price", rt((46,-34),(200,56)), children=[
                  N("Coin", rt((-76,0),(40,40)), img("#FFC83D","circle")),
                  N("Amount", rt((22,0),(150,56)), txt(38))])]),
          N("Move", rt((0,0),(300,170)), img("#3E8EDE","round"), children=[
              glyph("Arrow", "◀" if kind=="Previous" else "▶", (46,-34),(120,60),44)]),
          N("Icon", rt((-88,0),(104,104)), img("#FFFFFF","Worlds circle"), children=[
              N("Glyph", rt((0,0),(104,104)), txt(62,"#FFFFFF","",False))]),
          name_node,
          N("Coming", rt((0,0),(300,170)), img("#7A8599","round"), children=[text_node("Text","coming_soon",(0,0),(270,140),36,wrap=True)]),
          N("Highlight", rt(stretch=True), img("#FFFFFF00","round"))])
prev_btn = world_btn("PreviousWorld","Previous",(170,560),(0,0))
next_btn = world_btn("NextWorld","Next",(-170,560),(1,0))

hud = N("HUD", rt(stretch=True), children=[settings_btn, shop_btn, vehicles_btn, time_btn, coins_btn,
        booster_caption("booster_time",(0,0)) if False else None, prev_btn, next_btn])
hud["children"]=[c for c in hud["children"] if c]

# ---------- popups
def offer(name, kind, ch, color, title_key, msg_key):
    p=name+"/Window"
    comp={"type":"BoosterPopup","booster":kind,"style":"popup","enabledOnActivation":False,"covering":True,
          "acceptButton":p+"/Accept","closeButton":p+"/Close",
          "slices":[{"content":p+"/Body","delay":0.0},{"content":p+"/Accept","pop":p+"/Accept","delay":0.2}]}
    return popup(name, comp, (860,900), [
        text_node("Title", title_key, (0,340), (780,90), 64, DARK),
        N("Body", rt((0,60),(780,420)), {"type":"CanvasGroup"}, {"type":"Panel"}, children=[
            N("Disc", rt((0,60),(260,260)), img(color,"circle"), children=[glyph("Glyph",ch,(0,0),(240,240),170)]),
            text_node("Message", msg_key, (0,-140), (760,120), 44, DARK, wrap=True)]),
        button("Accept", (0,-300), (520,130), "#38C26B", None, children=[
            N("Video", rt((-170,0),(76,56)), img("#FFFFFF","round"), children=[glyph("Play","▶",(4,0),(50,50),34,"#38C26B")]),
            text_node("Label","watch",(40,0),(340,110),50)]) | {"components": button("Accept",(0,-300),(520,130),"#38C26B")["components"]+[{"type":"CanvasGroup"},{"type":"Panel"},{"type":"Pop","style":"badge"}]},
        close_x("Close",(380,400))])
time_offer = offer("TimeBoosterPopup","Time","⚡","#8E5BE8","booster_time_title","booster_time_offer")
coins_offer = offer("CoinsBoosterPopup","Coins","⛁","#2FB36B","booster_coins_title","booster_coins_offer")

# vehicles list
vl_comp={"type":"VehiclesList","style":"popup","enabledOnActivation":False,"covering":True,"cardTemplate":"UI/VehicleCard",
         "content":"VehiclesList/Window/Scroll/Content","scroller":"VehiclesList/Window/Scroll","closeButton":"VehiclesList/Window/Close"}
vehicles_list = popup("VehiclesList", vl_comp, (900,1500), [
    text_node("Title","vehicles",(0,680),(700,90),64,DARK),
    N("Scroll", rt((0,-40),(860,1300)), img("#00000010","round",True), {"type":"Mask"},
      {"type":"ScrollRect","content":"VehiclesList/Window/Scroll/Content"}, {"type":"ScrollListener"},
      children=[N("Content", rt((0,0),(860,1300),(0.5,1),(0.5,1),(0.5,1)))]),
    close_x("Close",(400,700))])
card = N("VehicleCard", rt((0,0),(820,160),(0.5,1),(0.5,1)), img("#D9DEE8","round"),
    {"type":"VehicleInfo","lockedContent":"Locked","unlockedContent":"Unlocked","background":"","icon":"Icon/Car/Body",
     "unlocked":"Unlocked/UnlockedMark","refueled":"Unlocked/RefueledMark","highlight":"Highlight",
     "lockedLabel0":"Locked/Line0","lockedLabel1":"Locked/Line1","nameLabel":"Name",
     "worldColor":"#2F6FD6","levelColor":"#E07B12"},
    children=[
      N("Icon", rt((-300,0),(180,130)), img("#FFFFFF","round"), children=[car("Car",(0,4),1.5,"#FFFFFF")]),
      text_node("Name", None, (20,30), (400,60), 44, DARK, align="MiddleLeft") | {"components": text_node("Name", None, (20,30), (400,60), 44, DARK, align="MiddleLeft")["components"]+[{"type":"Label"}]},
      N("Unlocked", rt((120,-34),(560,60)), children=[
          N("UnlockedMark", rt((-180,0),(48,48)), img("#4CC35A","circle"), children=[glyph("Tick","✔",(0,0),(48,48),32)]),
          text_node("UnlockedText","unlocked",(-40,0),(220,50),30,"#5B6475",bold=False,align="MiddleLeft"),
          N("RefueledMark", rt((90,0),(48,48)), img("#4CC35A","circle"), children=[glyph("Tick","✔",(0,0),(48,48),32)]),
          text_node("RefueledText","refueled",(230,0),(220,50),30,"#5B6475",bold=False,align="MiddleLeft")]),
      N("Locked", rt((120,-34),(560,60)), children=[
          text_node("Line0","unlocks_on",(-130,0),(260,50),32,"#5B6475",bold=False,align="MiddleRight"),
          text_node("Line1","level",(140,0),(260,50),36,"#E07B12",align="MiddleLeft")]),
      N("Highlight", rt(stretch=True), img("#FFFFFF00","round"))])
card["children"].insert(0, N("Background", rt(stretch=True), img("#D9DEE8","round")))
card["components"][1]=img("#00000000","round")
card["components"][2]["background"]="Background"

# shop
shop_comp={"type":"Shop","style":"popup","enabledOnActivation":False,"covering":True,"videoButton":"ShopScreen/Window/Video",
           "videoCoinsLabel":"ShopScreen/Window/Video/Amount","videoIndicator":"ShopScreen/Window/Video/Indicator","closeButton":"ShopScreen/Window/Close"}
shop = popup("ShopScreen", shop_comp, (860,980), [
    text_node("Title","shop",(0,380),(700,90),64,DARK),
    N("Chest", rt((0,130),(300,300)), img("#FFC83D","circle"), children=[glyph("Coins","⛁",(0,0),(260,260),180,"#B7791F")]),
    text_node("Offer","free_coins",(0,-70),(760,70),48,DARK),
    N("Video", rt((0,-250),(600,150)), img("#38C26B","round",True), {"type":"Button"}, children=[
        N("Play", rt((-220,0),(90,66)), img("#FFFFFF","round"), children=[glyph("Tri","▶",(4,0),(60,60),40,"#38C26B")]),
        N("Coin", rt((-110,0),(60,60)), img("#FFC83D","circle")),
        N("Amount", rt((90,0),(300,110)), txt(60)),
        N("Indicator", rt((-20,-20),(48,48),(1,1)), img("#FF3B4E","circle"), {"type":"Pop","style":"badge"})]),
    close_x("Close",(380,440))])

settings = popup("Settings", {"type":"Settings","style":"popup","enabledOnActivation":False,"covering":True,
    "closeButton":"Settings/Window/Close","ppButton":"Settings/Window/Privacy","tosButton":"Settings/Window/Terms"}, (820,620), [
    text_node("Title","settings",(0,210),(700,90),64,DARK),
    button("Privacy",(0,20),(620,130),"#3E8EDE","privacy_policy",44),
    button("Terms",(0,-160),(620,130),"#3E8EDE","terms_of_service",44),
    close_x("Close",(360,260))])

rate = popup("RateUs", {"type":"RateUs","style":"popup","enabledOnActivation":False,"covering":True,"star":"RateUs/Window/Star",
    "accept":"RateUs/Window/Rate","acceptButton":"RateUs/Window/Rate","closeButton":"RateUs/Window/Later"}, (820,900), [
    text_node("Title","rate_title",(0,330),(760,100),60,DARK,wrap=True),
    N("Star", rt((0,110),(260,260)), txt(230,"#FFC83D","★",False)),
    text_node("Message","rate_message",(0,-70),(740,110),42,"#5B6475",wrap=True),
    button("Rate",(0,-230),(520,130),"#38C26B","rate",52) | {"components": button("Rate",(0,-230),(520,130),"#38C26B")["components"]+[{"type":"Shake","shakeCurve":"wobble"}]},
    button("Later",(0,-370),(360,90),"#9AA3B2","later",38)])

alert = popup("Alert", {"type":"Alert","style":"popup","enabledOnActivation":False,"covering":True,"title":"Alert/Window/Title",
    "message":"Alert/Window/Message","button":"Alert/Window/OK/Label","closeButton":"Alert/Window/OK"}, (800,620), [
    text_node("Title","sorry",(0,200),(700,90),64,"#E2574C"),
    text_node("Message","video_failed",(0,30),(700,180),44,DARK,wrap=True),
    button("OK",(0,-190),(420,130),"#3E8EDE","ok",52)])

tip = N("Tip", rt(stretch=True), {"type":"Tip","circle":"Tip/Hint/Circle","hand":"Tip/Hint/Hand","panel":"Tip/Hint"}, children=[
    N("Hint", rt((0,120),(400,400)), {"type":"CanvasGroup","blocksRaycasts":False}, {"type":"Panel","enabledOnActivation":False}, children=[
        N("Circle", rt((0,40),(200,200)), img("#FFFFFFB0","circle")),
        N("Hand", rt((30,-40),(220,220)), txt(200,"#FFFFFF","☝",False)),
        text_node("Caption","tap_hint",(0,-190),(600,60),40)])])

def loading_overlay():
    return N("Loading", rt(stretch=True), {"type":"CanvasGroup"}, img("#1E2A47","round",True),
        {"type":"Loading","style":"popup","enabledOnActivation":False,"bar":"Loading/Bar/Fill"}, children=[
        N("Logo", rt((0,260),(420,420)), img("#FFC83D","circle"), children=[glyph("Pump","⛽",(0,0),(1,1),1)] if False else [
            N("PumpBody", rt((-20,-10),(150,220)), img("#E2574C","round")),
            N("Screen", rt((-20,50),(100,60)), img("#FFFFFF","round")),
            N("Hose", rt((75,20),(26,160)), img("#2B3550","round")),
            N("Nozzle", rt((95,100),(60,30)), img("#2B3550","round"))]),
        text_node("Title",None,(0,-40),(900,120),96,"#FFFFFF","Roadside"),
        text_node("Caption","loading",(0,-160),(700,60),44,"#C9D3E6",bold=False),
        N("Bar", rt((0,-300),(760,56)), img("#0B1226","round"), children=[
            N("Fill", rt((0,0),(740,40)), img("#FFC83D","round",imageType="Filled",fillMethod="Horizontal",fillAmount=0))])])

particles = N("RewardParticles", rt(stretch=True), {"type":"ParticlesPool","coveringPanels":["LevelUp","VehiclesList","ShopScreen","TimeBoosterPopup","CoinsBoosterPopup"],
    "particleTemplate":"UI/RewardParticle","target":"HUD/VehiclesButton","size":4})
reward_particle = N("RewardParticle", {"type":"ParticleSystem","loop":True,"rateOverTime":40,"startLifetime":0.5,"startSpeed":0.6,"startSize":0.35,
    "gravity":0,"spreadDegrees":180,"startColor":"#FFE27A","maxParticles":40})

# confetti on the level-up popup
lu=[c for c in gi['UI/GameInterface']['children'] if c['name']=='LevelUp'][0]
def find(n, name):
    if n.get('name')==name: return n
    for c in n.get('children',[]):
        r=find(c,name)
        if r: return r
wi=find(lu,'WorldImage')
wi['children']=[N("Glyph", rt((0,0),(270,270)), txt(190,"#FFFFFF","",False))]
conf_systems=[]
for i,(pal) in enumerate(["#FF5A5F","#FFC83D","#3EC7E0"]):
    conf_systems.append(N("Burst%d"%i, {"type":"ParticleSystem","burstCount":60,"duration":1.0,"rateOverTime":0,"startLifetime":1.6,"startSpeed":7,
        "startSize":0.35,"gravity":6,"spreadDegrees":70,"maxParticles":80,"palette":["#FF5A5F","#FFC83D","#3EC7E0","#7BE06A","#B57BFF"]}))
confetti = N("Confetti", {"type":"ParticlesLoop","units":["LevelUp/Confetti/Burst0","LevelUp/Confetti/Burst1","LevelUp/Confetti/Burst2"],"extents":[6,1,3]},
             children=conf_systems, position=[0,6,4])
lu['children']=[c for c in lu['children'] if c['name']!='Confetti']+[confetti]
for c in lu['components']:
    if c['type']=='LevelUp': c['confetti']='LevelUp/Confetti'

# upgrade icons (replace blank circles)
def pump_icon(): return [
    N("Body", rt((-12,-4),(52,78)), img("#E2574C","round")),
    N("Screen", rt((-12,18),(34,20)), img("#FFFFFF","round")),
    N("Hose", rt((22,6),(10,56)), img("#2B3550","round")),
    N("Nozzle", rt((30,34),(22,12)), img("#2B3550","round")),
    N("Base", rt((-12,-44),(70,10)), img("#2B3550","round"))]
def billboard_icon(): return [
    N("Pole", rt((0,-30),(10,40)), img("#2B3550","round")),
    N("Board", rt((0,10),(90,56)), img("#FFC83D","round"), children=[N("AD", rt((0,0),(90,56)), txt(34,"#2B3550","AD"))])]
def tag_icon(): return [
    N("Tag", rt((0,0),(76,76)), img("#38C26B","circle"), children=[N("Sign", rt((0,2),(76,76)), txt(56,"#FFFFFF","$"))])]
up=[c for c in gi['UI/GameInterface']['children'] if c['name']=='Upgrades'][0]
for b,icon in zip(up['children'],[pump_icon,billboard_icon,tag_icon]):
    ic=[c for c in b['children'] if c['name']=='Icon'][0]
    for comp in ic['components']:
        if comp['type']=='Image': comp['color']="#FFFFFF"; comp['sprite']="Icons/"+b['name']+" circle"
    ic['children']=icon()

root=gi['UI/GameInterface']
names=[c['name'] for c in root['children']]
keep=[c for c in root['children'] if c['name'] not in ('HUD','Tip','TimeBoosterPopup','CoinsBoosterPopup','VehiclesList','Shop','Settings','RateUs','Alert','Loading','RewardParticles')]
# order: world HUD under popups; RewardCoins stays above level-up
idx=[c['name'] for c in keep].index('LevelUp')
root['children']=keep[:idx]+[hud,tip,particles]+keep[idx:idx+1]+[time_offer,coins_offer,vehicles_list,shop,settings,rate]+keep[idx+1:]+[loading_overlay(),alert]
gi['UI/VehicleCard']=card
gi['UI/RewardParticle']=reward_particle
gi['UI/LoadingScreen']=N("LoadingScreen", {"type":"RectTransform"}, {"type":"Canvas","referenceResolution":[1080,1920],"matchWidthOrHeight":0.5,"sortingOrder":20},
                          children=[loading_overlay()])
json.dump(gi, open(P+'Prefabs/UI/GameInterface.json','w'), indent=1, ensure_ascii=False)
print("ok", [c['name'] for c in root['children']])
