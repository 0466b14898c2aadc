-- The demo store, loaded after tests/fixtures/platform_schema.sql into an empty database.
-- Store 42 has four kinds of order, kept as templates: demo_new_order(n) places a new accepted
-- order from template n (the seed places one of each, scripts/demo's feeder one more every few
-- seconds). The program reads only the platform tables; the two demo_* objects are the feeder's.

INSERT INTO company (id, name) VALUES
  (42, 'Pizzaria Forno de Pedra'),
  (43, 'Outra Loja da Plataforma');

INSERT INTO users_company (id, name) VALUES
  (1, 'Atendimento Online'),
  (2, 'Caixa');

INSERT INTO users_client (id, phone_number, name) VALUES
  (501, '(11) 98888-1234', 'Carlos Souza'),
  (502, '(11) 97777-4321', 'Fernanda Lima');

-- Product categories: the options of a cart line are grouped under these names.
INSERT INTO category (id, company_id, name) VALUES
  ('21', 42, 'Tipo de massa'),
  ('22', 42, 'Ponto da carne'),
  ('23', 42, 'Sabor da bebida'),
  ('24', 43, 'Categoria de outra loja');

-- Additional categories: the additionals of a cart line are grouped under these names.
INSERT INTO item_additional_category (id, company_id, name) VALUES
  ('4', 42, 'Adicionais'),
  ('5', 42, 'Molhos'),
  ('6', 42, 'Bordas recheadas'),
  ('7', 43, 'Adicionais de outra loja');

CREATE TABLE demo_order_templates (
  id INT NOT NULL PRIMARY KEY,
  what VARCHAR(255) NOT NULL,
  user_client_id INT NULL,
  delivery_table VARCHAR(64) NULL,
  is_schedule_order TINYINT NULL,
  order_data LONGTEXT NULL,
  delivery_type INT NULL,
  price_order DECIMAL(12,2) NULL,
  price_delivery DECIMAL(12,2) NULL,
  price_total DECIMAL(12,2) NULL,
  price_cost DECIMAL(12,2) NULL,
  payment_method INT NULL,
  delivery_address LONGTEXT NULL,
  price_exchanged DECIMAL(12,2) NULL,
  user_client_phone_number VARCHAR(64) NULL
) DEFAULT CHARSET = utf8mb4;

-- 1: pickup at the counter, paid by card; two cart lines, a size, priced and free additionals
--    of two categories (one with a description), options, a note on a cart line.
INSERT INTO demo_order_templates VALUES (1, 'pickup, card', NULL, NULL, 0,
'{"customer_name":"Ana Paula Ribeiro","customer_phone_number":"(11) 91234-5678","hash_token_fcm":"","note":"","priceDiscount":0,
  "cart":[
    {"cartItemCode":"a1","amount":1,"price":81.80,"note":"Sem cebola, por favor",
     "item":[{"id":"101","name":"Pizza Calabresa","category_id":"1","company_id":"42","price":"62.90","item_type":"pizza"}],
     "size":[{"id":"9","item_id":"101","company_id":"42","category_id":"1","name":"Grande (8 fatias)","price":"62.90"}],
     "additionals":[
       {"id":"15","name":"Bacon","price":"4.50","additional_category_id":"4","description":""},
       {"id":"16","name":"Cheddar","price":"0","additional_category_id":"4","description":""},
       {"id":"30","name":"Borda de catupiry","price":"9.90","additional_category_id":"6","description":"Borda recheada com catupiry original"}],
     "additionalsAmount":["15_2","16_1","30_1"],
     "option":[{"id":"40","name":"Massa fina","price":"0","category_id":"21"}],
     "optionAmount":["40_1"]},
    {"cartItemCode":"a2","amount":2,"price":12.00,"note":"",
     "item":[{"id":"205","name":"Refrigerante lata 350 ml","category_id":"2","price":"6.00"}],
     "option":[{"id":"51","name":"Guaraná","price":"0","category_id":"23"}],
     "optionAmount":["51_2"]}]}',
 1, 93.80, 0.00, 93.80, 41.00, 1, NULL, 0.00, '(11) 91234-5678');

-- 2: delivery with reference and complement, cash with change, a discount and a general note;
--    a registered client without a customer name on the order.
INSERT INTO demo_order_templates VALUES (2, 'delivery, cash with change, discount', 501, NULL, 0,
'{"customer_name":"","customer_phone_number":"","note":"Interfone com defeito: favor ligar ao chegar.","priceDiscount":5.00,
  "cart":[
    {"cartItemCode":"b1","amount":2,"price":58.00,"note":"Um dos dois sem picles",
     "item":[{"id":"310","name":"Hambúrguer artesanal","category_id":"3","price":"22.00"}],
     "size":[{"id":"12","item_id":"310","name":"Duplo (2 x 150 g)","price":"22.00"}],
     "additionals":[
       {"id":"61","name":"Ovo","price":"2.50","additional_category_id":"4","description":""},
       {"id":"62","name":"Bacon","price":"4.50","additional_category_id":"4","description":""},
       {"id":"70","name":"Molho da casa","price":"0","additional_category_id":"5","description":"Maionese temperada com ervas finas"}],
     "additionalsAmount":["61_1","62_2","70_1"],
     "option":[{"id":"81","name":"Ao ponto","price":"0","category_id":"22"}],
     "optionAmount":["81_1"]},
    {"cartItemCode":"b2","amount":1,"price":18.50,"note":"",
     "item":[{"id":"320","name":"Batata frita","category_id":"3","price":"18.50"}],
     "size":[{"id":"13","item_id":"320","name":"Média","price":"18.50"}]}]}',
 0, 76.50, 7.00, 78.50, 30.00, 0,
 '"{"street":"Rua das Acácias","number":"215","district":"Jardim Paulista","zip_code":"01415-000","city":"São Paulo","reference":"Em frente à padaria Pão Quente","complement":"Apto 52, bloco B"}"',
 100.00, '(11) 98888-1234');

-- 3: a table order from the totem (goes to the totem printer alone), paid by Pix.
INSERT INTO demo_order_templates VALUES (3, 'table order (totem), Pix', NULL, 'Mesa 7', 0,
'{"customer_name":"Mesa 7","customer_phone_number":"","note":"Trazer talheres extras","priceDiscount":0,
  "cart":[
    {"cartItemCode":"c1","amount":1,"price":54.00,"note":"",
     "item":[{"id":"410","name":"Frango a passarinho","category_id":"4","price":"49.00"}],
     "size":[{"id":"21","item_id":"410","name":"Porção inteira","price":"49.00"}],
     "additionals":[{"id":"71","name":"Molho barbecue","price":"5.00","additional_category_id":"5","description":"Barbecue defumado da casa"}],
     "additionalsAmount":["71_1"]},
    {"cartItemCode":"c2","amount":2,"price":19.80,"note":"Sem açúcar",
     "item":[{"id":"420","name":"Suco natural 500 ml","category_id":"2","price":"9.90"}],
     "option":[{"id":"52","name":"Laranja","price":"0","category_id":"23"},{"id":"53","name":"Abacaxi com hortelã","price":"0","category_id":"23"}],
     "optionAmount":["52_1","53_1"]}]}',
 1, 73.80, 0.00, 73.80, 28.00, 2, NULL, 0.00, '');

-- 4: a scheduled delivery with a reference only, Pix, a discount; a half-and-half pizza (two
--    products on one cart line, each with its size) and a cart line of six.
INSERT INTO demo_order_templates VALUES (4, 'scheduled delivery, Pix, half-and-half', 502, NULL, 1,
'{"customer_name":"Fernanda Lima","customer_phone_number":"(11) 97777-4321","note":"","priceDiscount":10.00,
  "cart":[
    {"cartItemCode":"d1","amount":1,"price":69.90,"note":"Bem assada",
     "item":[{"id":"102","name":"1/2 Pizza Portuguesa","category_id":"1","price":"34.95"},
             {"id":"103","name":"1/2 Pizza Marguerita","category_id":"1","price":"34.95"}],
     "size":[{"id":"31","item_id":"102","name":"Grande"},{"id":"32","item_id":"103","name":"Grande"}],
     "additionals":[{"id":"35","name":"Borda de cheddar","price":"8.00","additional_category_id":"6","description":""}],
     "additionalsAmount":["35_1"],
     "option":[{"id":"41","name":"Massa tradicional","price":"0","category_id":"21"}],
     "optionAmount":["41_1"]},
    {"cartItemCode":"d2","amount":6,"price":36.00,"note":"",
     "item":[{"id":"150","name":"Esfiha de carne","category_id":"5","price":"6.00"}]}]}',
 0, 105.90, 6.00, 101.90, 45.00, 2,
 '"{"street":"Avenida Brasil","number":"1500","district":"Centro","zip_code":"13010-100","city":"Campinas","reference":"Portão azul, ao lado da farmácia","complement":""}"',
 0.00, '(11) 97777-4321');

DELIMITER //
-- Places a new accepted, unprinted order of store 42 from template n, with the next order code,
-- created now (a scheduled one for an hour from now). One transaction, so the service never
-- sees half an order.
CREATE PROCEDURE demo_new_order(IN n INT)
BEGIN
  DECLARE next_code INT;
  START TRANSACTION;
  SELECT COALESCE(MAX(CAST(code AS UNSIGNED)), 1000) + 1 INTO next_code
    FROM orders WHERE company_id = 42 AND code REGEXP '^[1-9][0-9]{3,}$' FOR UPDATE;
  INSERT INTO orders (code, company_id, user_company_id, user_client_id, delivery_table,
                      is_schedule_order, datetime_schedule_order, date_created, order_data,
                      delivery_type, price_order, price_delivery, price_total, price_cost,
                      payment_method, delivery_address, price_exchanged, user_client_phone_number,
                      status, printed)
  SELECT next_code, 42, 1, t.user_client_id, t.delivery_table,
         t.is_schedule_order, IF(t.is_schedule_order = 1, NOW() + INTERVAL 1 HOUR, NULL), NOW(), t.order_data,
         t.delivery_type, t.price_order, t.price_delivery, t.price_total, t.price_cost,
         t.payment_method, t.delivery_address, t.price_exchanged, t.user_client_phone_number,
         1, 0
    FROM demo_order_templates t WHERE t.id = n;
  COMMIT;
  SELECT next_code AS code, (SELECT what FROM demo_order_templates WHERE id = n) AS what;
END//
DELIMITER ;

CALL demo_new_order(1);
CALL demo_new_order(2);
CALL demo_new_order(3);
CALL demo_new_order(4);

-- Orders the service must leave alone: another store's, one already printed, one not yet
-- accepted by the store.
INSERT INTO orders (code, company_id, user_company_id, user_client_id, date_created, order_data,
                    delivery_type, price_order, price_delivery, price_total, payment_method,
                    status, printed) VALUES
  ('0901', 43, 1, NULL, NOW() - INTERVAL 30 MINUTE, '{"customer_name":"Cliente de outra loja","cart":[]}', 1, 10, 0, 10, 1, 1, 0),
  ('0902', 42, 1, 502, NOW() - INTERVAL 2 HOUR, '{"customer_name":"Pedido antigo","cart":[]}', 1, 20, 0, 20, 1, 1, 1),
  ('0903', 42, 1, 501, NOW() - INTERVAL 1 MINUTE, '{"customer_name":"Aguardando aceite","cart":[]}', 1, 30, 0, 30, 2, 0, 0);
