<?xml version="1.0" encoding="UTF-8"?>
<tileset version="1.10" tiledversion="1.10.2" name="meadow" tilewidth="16" tileheight="16" tilecount="32" columns="8">
 <properties>
  <property name="maybe_animation_id" value="5100"/>
  <property name="maybe_tileset_id" value="5200"/>
 </properties>
 <image source="../../sprites/spr_tiles.png" width="128" height="64"/>
 <tile id="31">
  <properties>
   <property name="maybe_animation_id" value="5102"/>
  </properties>
 </tile>
</tileset>
